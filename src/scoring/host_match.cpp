#include "scoring/host_match.h"

#include "base/strings.h"

namespace scoring {

namespace {

std::string_view dropTrailingDot(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

// s equals suffix, or ends with "." followed by it.
bool equalsOrUnder(std::string_view s, std::string_view suffix) {
  if (s == suffix) return true;
  return s.size() > suffix.size() && s.ends_with(suffix) && s[s.size() - suffix.size() - 1] == '.';
}

template <class S>
bool underAnySuffix(std::string_view host, std::span<const S> suffixes) {
  const std::string h = base::toLower(dropTrailingDot(host));
  for (const auto& entry : suffixes) {
    std::string_view suf = entry;
    if (!suf.empty() && suf.front() == '.') suf.remove_prefix(1);
    if (equalsOrUnder(h, base::toLower(suf))) return true;
  }
  return false;
}

}  // namespace

bool inList(std::string_view s, std::span<const std::string> list) {
  const std::string ls = base::toLower(s);
  for (const auto& entry : list) {
    if (equalsOrUnder(ls, base::toLower(entry))) return true;
  }
  return false;
}

bool hostHasSuffix(std::string_view host, std::span<const std::string> suffixes) {
  return underAnySuffix(host, suffixes);
}

bool hostHasSuffix(std::string_view host, std::span<const std::string_view> suffixes) {
  return underAnySuffix(host, suffixes);
}

}  // namespace scoring
