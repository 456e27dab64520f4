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

// The texts are lower-cased as views (lowerView): most hosts and entries are
// lower case already, and then nothing is copied.
template <class S>
bool underAnySuffix(std::string_view host, std::span<const S> suffixes) {
  std::string hostScratch, entryScratch;
  const std::string_view h = base::lowerView(dropTrailingDot(host), hostScratch);
  for (const auto& entry : suffixes) {
    std::string_view suf = entry;
    if (!suf.empty() && suf.front() == '.') suf.remove_prefix(1);
    if (equalsOrUnder(h, base::lowerView(suf, entryScratch))) return true;
  }
  return false;
}

}  // namespace

bool inList(std::string_view s, std::span<const std::string> list) {
  std::string textScratch, entryScratch;
  const std::string_view ls = base::lowerView(s, textScratch);
  for (const auto& entry : list) {
    if (equalsOrUnder(ls, base::lowerView(entry, entryScratch))) return true;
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
