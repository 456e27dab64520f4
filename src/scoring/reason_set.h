// The set of reason tags one scored request (page or PDF) collects.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace scoring {

// ReasonSet holds distinct reason tags. It belongs to one request and one
// thread; it is not safe for concurrent use.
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

  std::size_t size() const { return tags_.size(); }
  bool empty() const { return tags_.empty(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> tags_;
};

}  // namespace scoring
