/*
 * Parses integers and floats, quotes strings and formats floats by Go's strconv rules. parseFloat
 * checks the text against Go's float grammar with wellFormedFloat, tries special for infinities
 * and NaN when that fails, and checks underscore placement with underscoreOK before converting
 * with std::from_chars or, for hexadecimal, underscored or out-of-range text, readFloatWithLibc.
 * Float formatting takes the shortest round-tripping digits from std::to_chars into a Decimal and
 * lays them out as Go's %e, %f or %g. Quoting walks the text one UTF-8 rune at a time with
 * decodeRune.
 */
#include "base/strconv.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/float_text.h"
#include "base/strings.h"

namespace base {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexLetter(char c) {
  char l = lowerASCII(c);
  return l >= 'a' && l <= 'f';
}

// ---------------------------------------------------------------------------
// ParseFloat

// Length of the common prefix of s and word (lower case), ignoring case.
size_t commonPrefixFold(std::string_view s, std::string_view word) {
  // Only s is folded, so word must already be lower case; "INFx" against "infinity" gives 3.
  size_t n = 0;
  while (n < s.size() && n < word.size() && lowerASCII(s[n]) == word[n]) ++n;
  return n;
}

// Go's special(): [+-]inf, [+-]infinity, nan; the whole text must match.
std::optional<double> special(std::string_view s) {
  double sign = 1;
  size_t nsign = 0;
  std::string_view rest = s;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    if (rest[0] == '-') sign = -1;
    nsign = 1;
    rest.remove_prefix(1);
  }
  if (!rest.empty() && lowerASCII(rest[0]) == 'i') {
    size_t n = commonPrefixFold(rest, "infinity");
    // A partial word such as "infin" is cut back to three letters, so the length check below
    // rejects it, while "inf" and "infinity" pass.
    if (n > 3 && n < 8) n = 3;
    if ((n == 3 || n == 8) && nsign + n == s.size()) {
      return sign * std::numeric_limits<double>::infinity();
    }
  } else if (nsign == 0 && !rest.empty() && lowerASCII(rest[0]) == 'n') {
    // NaN takes no sign: "+nan" and "-nan" reach neither branch and give nullopt.
    if (commonPrefixFold(rest, "nan") == 3 && s.size() == 3) {
      return std::numeric_limits<double>::quiet_NaN();
    }
  }
  return std::nullopt;
}

// Go's underscoreOK: underscores only between digits (a base prefix counts
// as a digit).
bool underscoreOK(std::string_view s) {
  // saw records what came last: '^' the start, '0' a digit or base prefix, '_' an underscore, '!'
  // anything else; "_1" and "1__2" fail, "0x_1f" passes.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (lowerASCII(s[1]) == 'b' || lowerASCII(s[1]) == 'o' || lowerASCII(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lowerASCII(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (isDigit(s[i]) || (hex && isHexLetter(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // An underscore followed by a non-digit, as in "1_.5", is rejected.
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Whether s is a complete float in Go's syntax (readFloat); tells whether it
// is hexadecimal and whether it holds underscores.
bool wellFormedFloat(std::string_view s, bool& hex, bool& underscores) {
  size_t i = 0;
  underscores = false;
  hex = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  char expChar = 'e';
  // The hexadecimal prefix counts only when at least one character follows "0x"; a bare "0x" reads
  // '0' and then stops at 'x', failing the final length check.
  if (i + 2 < s.size() && s[i] == '0' && lowerASCII(s[i + 1]) == 'x') {
    hex = true;
    expChar = 'p';
    i += 2;
  }
  bool sawdot = false;
  bool sawdigits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.') {
      // A second dot ends the mantissa, so "1.2.3" fails the final check.
      if (sawdot) break;
      sawdot = true;
    } else if (isDigit(c) || (hex && isHexLetter(c))) {
      sawdigits = true;
    } else {
      break;
    }
  }
  if (!sawdigits) return false;
  if (i < s.size() && lowerASCII(s[i]) == expChar) {
    ++i;
    if (i >= s.size()) return false;
    if (s[i] == '+' || s[i] == '-') ++i;
    if (i >= s.size() || !isDigit(s[i])) return false;
    // Underscores in the exponent are only noted here; their placement is checked by underscoreOK.
    for (; i < s.size() && (isDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') underscores = true;
    }
  } else if (hex) {
    return false;  // a hexadecimal mantissa needs its exponent
  }
  return i == s.size();
}

}  // namespace

std::optional<int64_t> parseInt(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // A negative number may reach 2^63 in magnitude; n > (limit - d) / 10 exactly when n * 10 + d
  // would pass limit. "9223372036854775808" fails at its last digit (n 922337203685477580 >
  // 922337203685477579), while its negative is accepted.
  const uint64_t limit = neg ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  uint64_t n = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    if (n > (limit - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  // Unsigned negation wraps, and since C++20 the conversion to int64_t is modular, so n = 2^63
  // yields INT64_MIN.
  if (neg) return static_cast<int64_t>(0 - n);  // two's complement, -2^63 included
  return static_cast<int64_t>(n);
}

std::optional<uint64_t> parseUint(std::string_view s) {
  // No sign is accepted, so "+5" and "-0" give nullopt, as does empty text.
  if (s.empty()) return std::nullopt;
  uint64_t u = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    if (u > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    u = u * 10 + d;
  }
  return u;
}

std::optional<double> parseFloat(std::string_view s, int bitSize) {
  if (s.empty()) return std::nullopt;
  bool hex = false, underscores = false;
  if (!wellFormedFloat(s, hex, underscores)) {
    // Text outside the float grammar may still be an infinity or NaN.
    if (auto sp = special(s)) return sp;
    return std::nullopt;
  }
  if (underscores && !underscoreOK(s)) return std::nullopt;
  if (!hex && !underscores) {
    // The common case: the library's decimal reader, correctly rounded.
    std::string_view d = s[0] == '+' ? s.substr(1) : s;
    double f = 0;
    std::from_chars_result r{};
    // Reading straight into a float rounds once to float precision, not first to double and then
    // again to float.
    if (bitSize == 32) {
      float f32 = 0;
      r = std::from_chars(d.data(), d.data() + d.size(), f32, std::chars_format::general);
      f = f32;
    } else {
      r = std::from_chars(d.data(), d.data() + d.size(), f, std::chars_format::general);
    }
    // A result_out_of_range error, or a read that stops short, falls through to the C library
    // reader below.
    if (r.ec == std::errc() && r.ptr == d.data() + d.size()) {
      if (std::isinf(f)) return std::nullopt;
      return f;
    }
    // Out of range: the C library tells underflow (zero or a subnormal)
    // from overflow below.
  }
  // Underscores are dropped only after underscoreOK has approved their places.
  std::string clean;
  clean.reserve(s.size());
  for (char c : s) {
    if (c != '_') clean.push_back(c);
  }
  bool complete = false;
  const double f = readFloatWithLibc(clean, bitSize, complete);
  if (!complete) return std::nullopt;
  if (std::isinf(f)) return std::nullopt;  // overflow: Go's ErrRange
  return f;
}

// ---------------------------------------------------------------------------
// Quote

void appendQuotedRune(std::string& out, char32_t r, char q, bool asciiOnly) {
  // Casting q through unsigned char makes a quote byte above 0x7F compare as its byte value.
  if (r == static_cast<char32_t>(static_cast<unsigned char>(q)) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (asciiOnly ? (r < 0x80 && isPrint(r)) : isPrint(r)) {
    appendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out.push_back(kLowerHex[(r >> 4) & 0xF]);
    out.push_back(kLowerHex[r & 0xF]);
  } else if (r < 0x10000) {
    out += "\\u";
    for (int sh = 12; sh >= 0; sh -= 4) out.push_back(kLowerHex[(r >> sh) & 0xF]);
  } else {
    out += "\\U";
    for (int sh = 28; sh >= 0; sh -= 4) out.push_back(kLowerHex[(r >> sh) & 0xF]);
  }
}

namespace {

void appendQuoteWith(std::string& out, std::string_view s, bool asciiOnly) {
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // Printable ASCII other than the quote and backslash is copied without a call to
      // appendQuotedRune.
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        out.push_back(static_cast<char>(c));
      } else {
        appendQuotedRune(out, c, '"', asciiOnly);
      }
      ++i;
      continue;
    }
    size_t w = 0;
    char32_t r = decodeRune(s, i, w);
    // An invalid byte is written as its own \x escape (0xFF gives "\xff"), not as the replacement
    // character.
    if (w == 1) {  // an invalid byte
      out += "\\x";
      out.push_back(kLowerHex[c >> 4]);
      out.push_back(kLowerHex[c & 0xF]);
    } else {
      appendQuotedRune(out, r, '"', asciiOnly);
    }
    i += w;
  }
  out.push_back('"');
}

}  // namespace

void appendQuote(std::string& out, std::string_view s) { appendQuoteWith(out, s, false); }
void appendQuoteASCII(std::string& out, std::string_view s) { appendQuoteWith(out, s, true); }

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  appendQuoteWith(out, s, false);
  return out;
}

bool canBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t w = 0;
    char32_t r = decodeRune(s, i, w);
    i += w;
    // Multi-byte runes may appear in backquotes, except the byte order mark U+FEFF.
    if (w > 1) {
      if (r == 0xFEFF) return false;
      continue;
    }
    // A one-byte decode yielding the replacement character is an invalid byte, which a backquoted
    // string cannot carry.
    if (r == kReplacementChar) return false;
    // Tab is the only control allowed; a backquote or DEL would also break the literal.
    if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Shortest floats

namespace {

// The shortest digits that read back as `f` (finite, not negative):
// digits d1 d2 ... dn with the decimal point after `dp` digits.
struct Decimal {
  // The shortest double needs at most 17 digits, so 32 is enough.
  char d[32];
  int nd = 0;
  // 123.45 is digits "12345" with dp 3; 0.001 is digits "1" with dp -2.
  int dp = 0;
};

// to_chars without a precision gives the shortest text that reads back: 1234.5 becomes
// "1.2345e+03", so digits "12345" and dp 4.
void shortestDecimal(double f, int bitSize, Decimal& dec) {
  char buf[64];
  auto res = bitSize == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(f),
                                           std::chars_format::scientific)
                           : std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  dec.nd = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') dec.d[dec.nd++] = *p;
    ++p;
  }
  int exp = 0;
  // The '+' of the exponent is skipped because from_chars does not accept it.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);
  while (dec.nd > 1 && dec.d[dec.nd - 1] == '0') --dec.nd;
  dec.dp = exp + 1;
  // Zero gives "0e+00", whose dp is set to 1 so it prints as "0".
  if (dec.nd == 1 && dec.d[0] == '0') dec.dp = 1;
}

bool isZero(const Decimal& dec) { return dec.nd == 1 && dec.d[0] == '0'; }

// Go's %e layout of the digits.
void appendDecimalE(std::string& out, const Decimal& dec, char e) {
  out.push_back(dec.d[0]);
  if (dec.nd > 1) {
    out.push_back('.');
    out.append(dec.d + 1, static_cast<size_t>(dec.nd - 1));
  }
  out.push_back(e);
  int exp = isZero(dec) ? 0 : dec.dp - 1;
  out.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  // The exponent has at least two digits, as Go writes it: 1.5e-7 gives "1.5e-07".
  if (exp < 10) out.push_back('0');
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, exp);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

// Go's %f layout of the digits.
void appendDecimalF(std::string& out, const Decimal& dec) {
  if (dec.dp <= 0) {
    out.push_back('0');
  } else {
    // When dp passes nd, zeros pad the integer part: 1e20 is digit "1" with dp 21.
    for (int i = 0; i < dec.dp; ++i) out.push_back(i < dec.nd ? dec.d[i] : '0');
  }
  if (dec.nd - dec.dp > 0) {
    out.push_back('.');
    // Negative positions are leading zeros after the point: 0.001 (dp -2) gives ".001" after the
    // "0".
    for (int i = dec.dp; i < dec.nd; ++i) out.push_back(i < 0 ? '0' : dec.d[i]);
  }
}

}  // namespace

void appendFloat(std::string& out, double f, char fmt, int bitSize) {
  // Rounding to float first makes the NaN and infinity tests and the digits describe the float32
  // value.
  if (bitSize == 32) f = static_cast<float>(f);
  if (std::isnan(f)) {
    out += "NaN";
    return;
  }
  if (std::isinf(f)) {
    out += f > 0 ? "+Inf" : "-Inf";
    return;
  }
  // signbit catches negative zero too, so -0.0 prints as "-0".
  if (std::signbit(f)) {
    out.push_back('-');
    f = -f;
  }
  Decimal dec;
  shortestDecimal(f, bitSize, dec);
  switch (fmt) {
    case 'e':
    case 'E':
      appendDecimalE(out, dec, fmt);
      return;
    case 'f':
      appendDecimalF(out, dec);
      return;
    default: {
      // 'g' and 'G': %e for large and small exponents, %f otherwise.
      int exp = isZero(dec) ? 0 : dec.dp - 1;
      // 123456 prints as "123456" but 1234567 as "1.234567e+06"; 0.0001 stays "0.0001" while
      // 0.00001 becomes "1e-05".
      if (exp < -4 || exp >= 6) {
        appendDecimalE(out, dec, fmt == 'G' ? 'E' : 'e');
      } else {
        appendDecimalF(out, dec);
      }
      return;
    }
  }
}

std::string formatFloat(double f, char fmt, int bitSize) {
  std::string out;
  appendFloat(out, f, fmt, bitSize);
  return out;
}

}  // namespace base
