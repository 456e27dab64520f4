/*
 * Converts between UTF-16 and UTF-8 for wide-character calls. Pairs of surrogates become one code
 * point and lone ones become U+FFFD. utf16FromString adds a NUL check for NUL-terminated
 * arguments.
 */
#include "platform/utf16.h"

#include "base/strings.h"

namespace platform {

std::string utf16ToString(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c == 0) break;
    // A high surrogate is joined only when a low one follows it; D800 at the end of the text reads
    // as U+FFFD.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    base::appendRune(out, c);
  }
  return out;
}

std::u16string utf16FromText(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    size_t width = 0;
    char32_t r = base::decodeRune(s, pos, width);
    // width starts at 0 here; a decode that reports 0 is stepped past one byte at a time.
    pos += width == 0 ? 1 : width;
    // Example: U+1F600 minus 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    if (r >= 0x10000) {
      r -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (r >> 10));
      out += static_cast<char16_t>(0xDC00 + (r & 0x3FF));
    } else {
      out += static_cast<char16_t>(r);
    }
  }
  return out;
}

base::Result<std::u16string> utf16FromString(std::string_view s) {
  // Checked before any conversion, so no partial UTF-16 text is built for a rejected input.
  if (s.find('\0') != std::string_view::npos) return base::Error("invalid argument");
  return utf16FromText(s);
}

}  // namespace platform
