/*
 * Converts between UTF-16 code units and UTF-8 text, joining surrogate pairs into one code point
 * and replacing lone surrogates with U+FFFD.
 */
#include "platform/processes.h"

#include "base/strings.h"

namespace platform {

std::string textFromUTF16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // Reading stops at the first NUL unit, even when more units follow it.
    if (u == 0) break;
    char32_t r = u;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      r = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      r = 0xFFFD;
    }
    base::appendRune(out, r);
  }
  return out;
}

std::u16string utf16FromText(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t width = 1;
    char32_t r = base::decodeRune(text, i, width);
    // A width of 0 still advances one byte, so the loop always moves forward.
    i += width == 0 ? 1 : width;
    if (r >= 0x10000) {
      r -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (r >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(r));
    }
  }
  return out;
}

}  // namespace platform
