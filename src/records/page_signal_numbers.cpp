#include "records/page_signal_numbers.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <string>

namespace records {
namespace {

constexpr int64_t kMinInt64 = std::numeric_limits<int64_t>::min();

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexLetter(char c) {
  char l = lowerASCII(c);
  return l >= 'a' && l <= 'f';
}

// Length of the common prefix of s and word (lower case), ignoring case.
size_t commonPrefixFold(std::string_view s, std::string_view word) {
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
    if (n > 3 && n < 8) n = 3;
    if ((n == 3 || n == 8) && nsign + n == s.size()) {
      return sign * std::numeric_limits<double>::infinity();
    }
  } else if (nsign == 0 && !rest.empty() && lowerASCII(rest[0]) == 'n') {
    if (commonPrefixFold(rest, "nan") == 3 && s.size() == 3) {
      return std::numeric_limits<double>::quiet_NaN();
    }
  }
  return std::nullopt;
}

// Go's underscoreOK: underscores only between digits (a base prefix counts
// as a digit).
bool underscoreOK(std::string_view s) {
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
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Whether s is a complete float in Go's syntax (readFloat), and whether it
// holds underscores.
bool wellFormedFloat(std::string_view s, bool& underscores) {
  size_t i = 0;
  underscores = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool hex = false;
  char expChar = 'e';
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
    for (; i < s.size() && (isDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') underscores = true;
    }
  } else if (hex) {
    return false;  // a hexadecimal mantissa needs its exponent
  }
  return i == s.size();
}

locale_t cLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

int64_t truncateToInt64(double f) {
  // -2^63 <= f < 2^63 converts exactly after truncation; NaN fails both.
  if (f >= -9223372036854775808.0 && f < 9223372036854775808.0) {
    return static_cast<int64_t>(f);
  }
  return kMinInt64;
}

std::optional<int64_t> parseDecimalInt64(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const uint64_t limit = neg ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  uint64_t n = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    if (n > (limit - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (neg) return static_cast<int64_t>(0 - n);  // two's complement, -2^63 included
  return static_cast<int64_t>(n);
}

std::optional<double> parseGoFloat(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (auto sp = special(s)) return sp;
  bool underscores = false;
  if (!wellFormedFloat(s, underscores)) return std::nullopt;
  if (underscores && !underscoreOK(s)) return std::nullopt;
  std::string clean;
  clean.reserve(s.size());
  for (char c : s) {
    if (c != '_') clean.push_back(c);
  }
  char* end = nullptr;
  const locale_t loc = cLocale();
  const double f = loc != static_cast<locale_t>(nullptr) ? strtod_l(clean.c_str(), &end, loc)
                                                         : strtod(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return std::nullopt;
  if (std::isinf(f)) return std::nullopt;  // overflow: Go's ErrRange
  return f;
}

namespace {

// A literal of at most 15 digits with an optional minus sign: exact as a
// double without going through the general reader.
bool smallInteger(std::string_view t, double& out) {
  size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
  if (t.size() == i || t.size() - i > 15) return false;
  int64_t n = 0;
  for (size_t k = i; k < t.size(); ++k) {
    if (!isDigit(t[k])) return false;
    n = n * 10 + (t[k] - '0');
  }
  out = i == 1 ? -static_cast<double>(n) : static_cast<double>(n);
  return true;
}

}  // namespace

double jsonNumber(const base::json::Value& number) {
  double f = 0;
  if (smallInteger(number.text(), f)) return f;
  base::Result<double> r = number.toFloat64();
  if (r.ok()) return *r;
  const bool neg = !number.text().empty() && number.text()[0] == '-';
  return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

bool jsonNumberOverflows(const base::json::Value& number) {
  const std::string& t = number.text();
  // Without an exponent, fewer than 309 digits stay below the largest double.
  if (t.size() < 300 && t.find_first_of("eE") == std::string::npos) return false;
  return !number.toFloat64().ok();
}

}  // namespace records
