// The field table of the page report: one descriptor per field of
// PageSignals (place, member name, reader, type, keys, member pointer), in
// record order, generated from page_signal_fields.h, and the slots of the
// fields' JSON keys that the decoder fills.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <variant>

#include "records/page_signal_fields.h"
#include "records/page_signals.h"

namespace records {

// A pointer to one member of PageSignals; the alternative's index is the
// field's PageSignalType.
using PageSignalMember =
    std::variant<bool PageSignals::*, int64_t PageSignals::*, double PageSignals::*,
                 TextView PageSignals::*, TextList PageSignals::*, IntList PageSignals::*,
                 CountMap PageSignals::*, std::vector<PageForm> PageSignals::*,
                 std::vector<InlineScriptIndicator> PageSignals::*>;

// One field of the record, for code that reaches fields by name (the score
// log line, table-driven stages, tests).
struct PageSignalField {
  int number;             // place in the record, 1 to 390
  std::string_view name;  // the member's name, "LooksLogin"
  PageSignalReader reader;
  PageSignalType type;
  std::span<const std::string_view> keys;  // tried in order; empty: no key
  PageSignalMember member;
};

// All fields, in record order (field number n at index n - 1).
std::span<const PageSignalField> pageSignalFields();
// The field named exactly `name` (the member name), or nullptr.
const PageSignalField* findPageSignalField(std::string_view name);

namespace page_signal_keys {

struct KeyList {
  std::array<std::string_view, 3> keys{};
  size_t count = 0;
};

template <class... K>
constexpr KeyList keyList(K... k) {
  static_assert(sizeof...(K) <= 3, "a field has at most three keys");
  return KeyList{{std::string_view(k)...}, sizeof...(K)};
}

#define PELAGRIN_KEYS(number, member, reader, ...) keyList(__VA_ARGS__),
inline constexpr KeyList kKeyLists[] = {PELAGRIN_PAGE_SIGNAL_FIELDS(PELAGRIN_KEYS)};
#undef PELAGRIN_KEYS

inline constexpr size_t kFieldCount = std::size(kKeyLists);
static_assert(kFieldCount == 390);

// Each field's keys take consecutive slots; kKeyBase[i] is field i's first.
inline constexpr std::array<size_t, kFieldCount + 1> kKeyBase = [] {
  std::array<size_t, kFieldCount + 1> base{};
  for (size_t i = 0; i < kFieldCount; ++i) base[i + 1] = base[i] + kKeyLists[i].count;
  return base;
}();
inline constexpr size_t kKeyCount = kKeyBase[kFieldCount];

// The first and the last eight bytes of a name, all of it (zero-filled)
// when it is shorter: a name of up to 16 bytes is equal to another of its
// length when these are.
struct NameEnds {
  uint64_t head = 0;
  uint64_t tail = 0;
  bool operator==(const NameEnds&) const = default;
};
inline NameEnds nameEnds(std::string_view s) {
  NameEnds e;
  const char* p = s.data();
  const size_t n = s.size();
  if (n >= 8) {
    std::memcpy(&e.head, p, 8);  // fixed sizes: one load each
    std::memcpy(&e.tail, p + n - 8, 8);
    return e;
  }
  if (n >= 4) {
    // Two loads that overlap; a byte in both lands on its own place twice.
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    e.head = uint64_t{lo} | uint64_t{hi} << (8 * (n - 4));
  } else {
    for (size_t i = 0; i < n; ++i) e.head |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  e.tail = e.head;
  return e;
}

// Whether two names of the same length with the same ends are equal: the
// bytes between the ends, a word at a time.
inline bool sameMiddle(const char* a, const char* b, size_t n) {
  for (size_t i = 8; i + 8 < n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  return true;
}

// The slot of one key of one field (kKeyBase[field] + its place among the
// field's keys), or -1 when no field has that key.
int keySlot(std::string_view key);

}  // namespace page_signal_keys

}  // namespace records
