#include "scoring/reason_set.h"

#include <algorithm>

namespace scoring {

void ReasonSet::Add(std::string_view tag) {
  if (tags_.find(tag) == tags_.end()) tags_.emplace(tag);
}

bool ReasonSet::Has(std::string_view tag) const { return tags_.find(tag) != tags_.end(); }

void ReasonSet::Remove(std::string_view tag) {
  auto it = tags_.find(tag);
  if (it != tags_.end()) tags_.erase(it);
}

std::vector<std::string> ReasonSet::ListSorted() const {
  std::vector<std::string> out(tags_.begin(), tags_.end());
  // std::string's operator< compares char_traits<char>, which compares as
  // unsigned char: plain byte order.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace scoring
