// Unicode string helpers with the Go runtime's rules: invalid UTF-8 bytes
// read as U+FFFD one byte at a time, case mapping by the simple mapping,
// white space by the Unicode White_Space property.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the rune at s[pos]; `width` gets its byte length (1 for an invalid
// byte, which reads as U+FFFD). pos must be < s.size().
char32_t decodeRune(std::string_view s, size_t pos, size_t& width);
void appendRune(std::string& out, char32_t r);  // invalid runes as U+FFFD
bool isValidUTF8(std::string_view s);
// Each invalid byte replaced by U+FFFD.
std::string repairUTF8(std::string_view s);
size_t runeCount(std::string_view s);

bool isSpace(char32_t r);  // unicode.IsSpace
// unicode.IsPrint / strconv.IsPrint: letters, marks, numbers, punctuation,
// symbols and the ASCII space.
bool isPrint(char32_t r);
char32_t simpleLower(char32_t r);
char32_t simpleUpper(char32_t r);
char32_t simpleFold(char32_t r);  // unicode.SimpleFold

// strings.ToLower / ToUpper: ASCII-only input is mapped bytewise; otherwise
// rune by rune, invalid bytes becoming U+FFFD.
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
// Whether s has an ASCII capital (small letter) or a byte above ASCII:
// without one, toLower(s) (toUpper(s)) is s. A block of bytes at a time.
bool hasUpperOrNonASCII(std::string_view s);
bool hasLowerOrNonASCII(std::string_view s);
// toLower(s) as a view: `s` itself when lower-casing changes nothing (no
// capital, no byte above ASCII), else the lower-cased text written into
// `scratch`, which a caller reuses from call to call.
std::string_view lowerView(std::string_view s, std::string& scratch);
// strings.TrimSpace.
std::string_view trimSpace(std::string_view s);
// strings.EqualFold.
bool equalFold(std::string_view a, std::string_view b);
// strings.Fields.
std::vector<std::string_view> fields(std::string_view s);
// strings.Contains with ASCII-insensitive case, for byte scans.
bool containsFoldASCII(std::string_view haystack, std::string_view needle);
std::string toLowerASCII(std::string_view s);
// The value of a hexadecimal digit (either case), or -1.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace base
