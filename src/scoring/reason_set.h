// The set of reason tags one scored request (page or PDF) collects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scoring {

// ReasonSet holds distinct reason tags. It belongs to one request and one
// thread; it is not safe for concurrent use.
//
// A request adds about a hundred tags at most, so the set keeps their text
// back to back in one buffer and finds them through a small open-addressing
// table of its own: a few allocations per request instead of two per tag.
class ReasonSet {
 public:
  // Add inserts tag; adding a tag that is present changes nothing.
  void Add(std::string_view tag);
  // Has reports whether tag is present.
  bool Has(std::string_view tag) const;
  // Remove drops tag when present.
  void Remove(std::string_view tag);
  // ListSorted returns a new list of every tag in ascending byte order
  // (plain byte-wise comparison, so "a_b" sorts before "ab").
  std::vector<std::string> ListSorted() const;

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

 private:
  // One tag ever added; a removed one stays in the table, marked not live,
  // and comes back to life when it is added again.
  struct Entry {
    uint32_t offset;
    uint32_t length;
    bool live;
  };
  std::string_view text(const Entry& e) const { return {text_.data() + e.offset, e.length}; }
  // The slot that holds tag, or the empty slot where it would go.
  size_t slotOf(std::string_view tag, uint64_t hash) const;
  void grow();

  std::string text_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // entry index + 1; 0 is empty; a power of two long
  std::size_t live_ = 0;
};

}  // namespace scoring
