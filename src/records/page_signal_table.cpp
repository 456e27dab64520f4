/*
 * Builds the constant descriptor table of the page report's fields from the field list, plus two
 * lookups over it: from a member name to its descriptor, and from a JSON key to its key slot. Both
 * lookups use NameIndex, an open-addressing hash table built on first use and only read
 * afterwards. pageSignalFields, findPageSignalField and keySlot are the entry points; the
 * static_assert holds the rule that field n sits at index n - 1.
 */
#include "records/page_signal_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace records {
namespace {

using namespace page_signal_keys;

// The variant's alternative index equals the PageSignalType value because both list the types in
// the same order.
constexpr PageSignalType typeOf(const PageSignalMember& m) {
  return static_cast<PageSignalType>(m.index());
}

// A field's keys are a span over kKeyLists[number - 1], the same entry that kKeyBase counts to
// give those keys their slots.
#define PELAGRIN_FIELD(number, member, reader, ...)                                    \
  PageSignalField{number,                                                              \
                  #member,                                                             \
                  PageSignalReader::reader,                                            \
                  typeOf(PageSignalMember(&PageSignals::member)),                      \
                  std::span<const std::string_view>(kKeyLists[number - 1].keys.data(), \
                                                    kKeyLists[number - 1].count),      \
                  PageSignalMember(&PageSignals::member)},
constexpr PageSignalField kFields[] = {PELAGRIN_PAGE_SIGNAL_FIELDS(PELAGRIN_FIELD)};
#undef PELAGRIN_FIELD

constexpr bool numberedInOrder() {
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (kFields[i].number != static_cast<int>(i + 1)) return false;
  }
  return true;
}
static_assert(numberedInOrder(), "fields are listed by their place, 1 to 390");

// ---- A fixed string -> index table (open addressing, built once) ----

class NameIndex {
 public:
  static constexpr int kAbsent = -1;

  template <class NameAt>
  NameIndex(size_t n, NameAt nameAt) {
    // The capacity is a power of two, at least 16 and at least three times the names, so the mask
    // works as a modulo and the table stays under a third full; for 390 fields it doubles up to
    // 2048.
    size_t cap = 16;
    while (cap < n * 3) cap *= 2;
    mask_ = cap - 1;
    slots_.assign(cap, Slot{});
    for (size_t i = 0; i < n; ++i) {
      std::string_view name = nameAt(i);
      const NameEnds e = nameEnds(name);
      // Linear probing: a taken slot passes the name to the next one, wrapping through the mask;
      // the low load leaves a free slot for find to stop on.
      size_t h = hash(e, name.size()) & mask_;
      while (slots_[h].index != kAbsent) h = (h + 1) & mask_;
      slots_[h] = Slot{name, e, static_cast<int>(i)};
    }
  }

  int find(std::string_view name) const {
    const NameEnds e = nameEnds(name);
    size_t h = hash(e, name.size()) & mask_;
    while (slots_[h].index != kAbsent) {
      const Slot& slot = slots_[h];
      // Length and ends are compared first; sameMiddle reads further bytes only for names longer
      // than 16.
      if (slot.name.size() == name.size() && slot.ends == e &&
          sameMiddle(slot.name.data(), name.data(), name.size())) {
        return slot.index;
      }
      h = (h + 1) & mask_;
    }
    return kAbsent;
  }

 private:
  struct Slot {
    std::string_view name;
    NameEnds ends;
    int index = kAbsent;
  };

  // The length and the ends, mixed: the names and keys of the table all
  // differ in them, and a report's member is hashed without a walk over
  // its bytes.
  static size_t hash(const NameEnds& e, size_t size) {
    if (size == 0) return 0;
    uint64_t h = e.head * 0x9E3779B97F4A7C15ULL ^ (e.tail + size) * 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<size_t>(h ^ (h >> 32));
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

const NameIndex& keyIndex() {
  static const NameIndex index(kKeyCount, [](size_t slot) {
    size_t field = 0;
    while (kKeyBase[field + 1] <= slot) ++field;
    return kKeyLists[field].keys[slot - kKeyBase[field]];
  });
  return index;
}

const NameIndex& fieldIndex() {
  static const NameIndex index(kFieldCount, [](size_t i) { return kFields[i].name; });
  return index;
}

}  // namespace

std::span<const PageSignalField> pageSignalFields() { return kFields; }

const PageSignalField* findPageSignalField(std::string_view name) {
  const int i = fieldIndex().find(name);
  // The pointer is into the static table, so it stays valid for the life of the program.
  return i == NameIndex::kAbsent ? nullptr : &kFields[static_cast<size_t>(i)];
}

namespace page_signal_keys {

int keySlot(std::string_view key) { return keyIndex().find(key); }

}  // namespace page_signal_keys
}  // namespace records
