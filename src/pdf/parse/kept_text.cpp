#include "pdf/parse/kept_text.h"

namespace pdf {

std::string_view cutUTF8(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  // A UTF-8 sequence has at most three bytes after its first; bytes that
  // are no UTF-8 are cut where the bound falls.
  const size_t least = n > 3 ? n - 3 : 0;
  size_t at = n;
  while (at > least && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  if ((static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) at = n;
  n = at;
  return s.substr(0, n);
}

std::string keptText(std::string_view s) { return std::string(cutUTF8(s, kMaxKeptText)); }

}  // namespace pdf
