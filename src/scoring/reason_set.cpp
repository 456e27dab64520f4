/*
 * Implements ReasonSet as an append-only text buffer and entry list, indexed by a linear-probing
 * table of entry numbers. Add grows the table before it would pass half full, then either revives
 * an existing entry or appends the tag's text and a new entry. Remove only clears the live flag,
 * so the text and entries never shrink and a removed tag keeps its slot. Has and Remove skip the
 * lookup while no table exists.
 */
#include "scoring/reason_set.h"

#include <algorithm>
#include <cstring>

namespace scoring {

namespace {

constexpr size_t kFirstSlots = 256;

// Tags are short ASCII words; eight bytes at a time, mixed.
uint64_t hashOf(std::string_view s) {
  // The length is folded into the seed, so tags whose zero-padded tail words match still hash
  // apart when their lengths differ.
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ s.size();
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
  h = (h ^ tail) * 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 29;
  return h;
}

}  // namespace

size_t ReasonSet::slotOf(std::string_view tag, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  // Probing always ends, because the table is kept at most half full and so holds an empty slot.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t at = slots_[i];
    if (at == 0 || text(entries_[at - 1]) == tag) return i;
  }
}

void ReasonSet::grow() {
  // The first table has 256 slots and each growth doubles it, keeping the mask valid; the 129th
  // distinct tag gives (128+1)*2 = 258 > 256 and grows the table to 512.
  std::vector<uint32_t> slots(slots_.empty() ? kFirstSlots : slots_.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (size_t e = 0; e < entries_.size(); ++e) {
    // Entries are re-placed by hashing their stored text, and dead entries are kept too, so they
    // still count toward the load.
    size_t i = hashOf(text(entries_[e])) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = static_cast<uint32_t>(e + 1);
  }
  slots_ = std::move(slots);
}

void ReasonSet::Add(std::string_view tag) {
  // At most half full.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const size_t i = slotOf(tag, hashOf(tag));
  if (slots_[i] != 0) {
    Entry& e = entries_[slots_[i] - 1];
    if (!e.live) {
      e.live = true;
      ++live_;
    }
    return;
  }
  // Entries refer to text_ by offset, not by pointer, so later reallocation of the buffer leaves
  // them valid.
  if (text_.empty()) {
    text_.reserve(2048);
    entries_.reserve(kFirstSlots / 2);
  }
  entries_.push_back(
      {static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(tag.size()), true});
  text_.append(tag);
  slots_[i] = static_cast<uint32_t>(entries_.size());
  ++live_;
}

bool ReasonSet::Has(std::string_view tag) const {
  if (slots_.empty()) return false;
  const uint32_t at = slots_[slotOf(tag, hashOf(tag))];
  return at != 0 && entries_[at - 1].live;
}

void ReasonSet::Remove(std::string_view tag) {
  if (slots_.empty()) return;
  const uint32_t at = slots_[slotOf(tag, hashOf(tag))];
  if (at == 0 || !entries_[at - 1].live) return;
  entries_[at - 1].live = false;
  --live_;
}

std::vector<std::string> ReasonSet::ListSorted() const {
  std::vector<std::string_view> views;
  views.reserve(live_);
  for (const Entry& e : entries_) {
    if (e.live) views.push_back(text(e));
  }
  // string_view compares with char_traits<char>::compare, which compares as
  // unsigned char: plain byte order.
  std::sort(views.begin(), views.end());
  return std::vector<std::string>(views.begin(), views.end());
}

}  // namespace scoring
