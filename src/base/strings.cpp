#include "base/strings.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base {

namespace {

inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

inline char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char upperASCII(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Decodes the rune before `end` (Go's utf8.DecodeLastRuneInString).
char32_t decodeLastRune(std::string_view s, size_t end, size_t& width) {
  unsigned char last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) {
    width = 1;
    return last;
  }
  // Back up over at most three continuation bytes to a possible start.
  size_t lim = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > lim && isCont(static_cast<unsigned char>(s[start]))) --start;
  size_t w = 0;
  char32_t r = decodeRune(s, start, w);
  if (start + w != end) {
    width = 1;
    return kReplacementChar;
  }
  width = w;
  return r;
}

// Case-fold orbits: every rune whose fold class has more than one member,
// mapped to the next larger member of its class (the largest wraps to the
// smallest), as unicode.SimpleFold walks them.
class FoldOrbits {
 public:
  FoldOrbits() {
    // Fold class key: the lower-case of the upper-case form. Dotted capital I
    // and dotless small i fold only in Turkic rules and stay alone.
    std::vector<std::pair<char32_t, char32_t>> keyed;  // (key, rune)
    for (char32_t c = 0; c < 0x20000; ++c) {
      if (c == 0x130 || c == 0x131) continue;
      char32_t k = simpleLower(simpleUpper(c));
      char32_t l = simpleLower(c);
      if (k == c && l == c && simpleUpper(c) == c) continue;
      keyed.emplace_back(k, c);
    }
    // Members whose key is themselves are included above unless caseless;
    // add the keys so that each class is complete.
    std::vector<std::pair<char32_t, char32_t>> all = keyed;
    for (const auto& [k, c] : keyed) all.emplace_back(k, k);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (size_t i = 0; i < all.size();) {
      size_t j = i;
      while (j < all.size() && all[j].first == all[i].first) ++j;
      if (j - i >= 2) {
        for (size_t m = i; m < j; ++m) {
          char32_t next = (m + 1 < j) ? all[m + 1].second : all[i].second;
          next_.emplace_back(all[m].second, next);
        }
      }
      i = j;
    }
    std::sort(next_.begin(), next_.end());
  }

  bool find(char32_t r, char32_t& next) const {
    auto it = std::lower_bound(next_.begin(), next_.end(), std::make_pair(r, char32_t{0}));
    if (it == next_.end() || it->first != r) return false;
    next = it->second;
    return true;
  }

 private:
  std::vector<std::pair<char32_t, char32_t>> next_;
};

const FoldOrbits& foldOrbits() {
  static const FoldOrbits orbits;
  return orbits;
}

// Whether the eight bytes at `p` hold one in [lo, hi] or above ASCII (lo
// above 0, hi below 0x7f).
template <char lo, char hi>
bool wordHas(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  uint64_t w;
  std::memcpy(&w, p, 8);
  const uint64_t x = w & ~kHigh;
  // A byte's high bit: set in `atLeast` when it is >= lo, in `above` when
  // it is > hi (no carry crosses bytes below 0x80).
  const uint64_t atLeast = x + kOnes * (0x80 - lo);
  const uint64_t above = x + kOnes * (0x7f - hi);
  return (((atLeast & ~above) | w) & kHigh) != 0;
}

#if defined(__SSE2__)
// The same over sixteen bytes: as signed bytes, those above ASCII are
// negative.
template <char lo, char hi>
bool blockHas(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i in = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(lo - 1)),
                                   _mm_cmplt_epi8(v, _mm_set1_epi8(hi + 1)));
  return _mm_movemask_epi8(_mm_or_si128(in, v)) != 0;
}
#endif

// Whether `s` has a byte in [lo, hi] or above ASCII. The last block of a
// text overlaps the one before it, so no byte is looked at alone.
template <char lo, char hi>
bool hasByteInOrAbove(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
#if defined(__SSE2__)
  if (n >= 16) {
    for (size_t i = 0; i + 16 <= n; i += 16) {
      if (blockHas<lo, hi>(p + i)) return true;
    }
    return n % 16 != 0 && blockHas<lo, hi>(p + n - 16);
  }
#endif
  if (n >= 8) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
      if (wordHas<lo, hi>(p + i)) return true;
    }
    return n % 8 != 0 && wordHas<lo, hi>(p + n - 8);
  }
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 || (c >= lo && c <= hi)) return true;
  }
  return false;
}

// Maps the ASCII letters from `first` to `last` of `s` to the other case
// into `out`, eight bytes at a time; false when `s` holds a byte of 0x80 or
// more (`out` is then left in between). Each byte stays below 0x100 in the
// sums, so no carry crosses into its neighbour.
template <char First, char Last>
bool flipASCIICase(std::string_view s, std::string& out) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  constexpr uint64_t kFromFirst = (0x80 - static_cast<uint64_t>(First)) * kOnes;
  constexpr uint64_t kPastLast = (0x80 - static_cast<uint64_t>(Last) - 1) * kOnes;
  const size_t n = s.size();
  out.resize(n);
  const char* in = s.data();
  char* o = out.data();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    if (w & kHigh) return false;
    const uint64_t letters = (w + kFromFirst) & ~(w + kPastLast) & kHigh;
    w ^= letters >> 2;  // 0x80 >> 2: the case bit
    std::memcpy(o + i, &w, 8);
  }
  for (; i < n; ++i) {
    const char c = in[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    o[i] = (c >= First && c <= Last) ? static_cast<char>(c ^ 0x20) : c;
  }
  return true;
}

template <char32_t (*Map)(char32_t), char (*MapASCII)(char), char First, char Last>
std::string mapCase(std::string_view s) {
  std::string out;
  if (flipASCIICase<First, Last>(s, out)) return out;
  out.clear();
  out.reserve(s.size() + s.size() / 4);
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(MapASCII(static_cast<char>(c)));
      ++i;
      continue;
    }
    size_t w = 0;
    char32_t r = decodeRune(s, i, w);
    appendRune(out, Map(r));
    i += w;
  }
  return out;
}

}  // namespace

char32_t decodeRune(std::string_view s, size_t pos, size_t& width) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  size_t n = s.size() - pos;
  unsigned char b0 = p[0];
  width = 1;
  if (b0 < 0x80) return b0;
  if (b0 < 0xC2 || b0 > 0xF4) return kReplacementChar;
  if (b0 < 0xE0) {
    if (n < 2 || !isCont(p[1])) return kReplacementChar;
    width = 2;
    return (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
  }
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0)
    lo = 0xA0;
  else if (b0 == 0xED)
    hi = 0x9F;
  else if (b0 == 0xF0)
    lo = 0x90;
  else if (b0 == 0xF4)
    hi = 0x8F;
  if (n < 2 || p[1] < lo || p[1] > hi) return kReplacementChar;
  if (b0 < 0xF0) {
    if (n < 3 || !isCont(p[2])) return kReplacementChar;
    width = 3;
    return (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  if (n < 4 || !isCont(p[2]) || !isCont(p[3])) return kReplacementChar;
  width = 4;
  return (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
         (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
}

void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
    return;
  }
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  char buf[4];
  size_t n;
  if (r < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (r >> 6));
    buf[1] = static_cast<char>(0x80 | (r & 0x3F));
    n = 2;
  } else if (r < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (r >> 12));
    buf[1] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (r & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (r >> 18));
    buf[1] = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (r & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

bool isValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t w = 0;
    if (decodeRune(s, i, w) == kReplacementChar && w == 1) return false;
    i += w;
  }
  return true;
}

std::string repairUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t copied = 0;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t w = 0;
    if (decodeRune(s, i, w) == kReplacementChar && w == 1) {
      out.append(s.substr(copied, i - copied));
      out.append("\xEF\xBF\xBD");
      copied = i + 1;
    }
    i += w;
  }
  out.append(s.substr(copied));
  return out;
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t w = 0;
    decodeRune(s, i, w);
    i += w;
  }
  return n;
}

bool isSpace(char32_t r) {
  if (r <= 0xFF) {
    switch (r) {
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r':
      case ' ':
      case 0x85:
      case 0xA0:
        return true;
      default:
        return false;
    }
  }
  // The White_Space property above Latin-1.
  return r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F ||
         r == 0x205F || r == 0x3000;
}

namespace {

// Whether Go's Unicode tables assign `r`: utf8proc may know a later Unicode
// version, whose new letters Go neither maps nor prints.
bool assignedInGo(char32_t r) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
#include "base/unicode_assigned.inc"
  };
  auto it = std::upper_bound(
      std::begin(kRanges), std::end(kRanges), r,
      [](char32_t x, const std::pair<char32_t, char32_t>& range) { return x < range.first; });
  return it != std::begin(kRanges) && r <= std::prev(it)->second;
}

}  // namespace

bool isPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r > 0x10FFFF || !assignedInGo(r)) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

char32_t simpleLower(char32_t r) {
  if (r < 0x80) return static_cast<char32_t>(lowerASCII(static_cast<char>(r)));
  if (r > 0x10FFFF || !assignedInGo(r)) return r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

char32_t simpleUpper(char32_t r) {
  if (r < 0x80) return static_cast<char32_t>(upperASCII(static_cast<char>(r)));
  // SHARP S has no simple upper-case mapping (utf8proc gives CAPITAL SHARP S).
  if (r > 0x10FFFF || r == 0xDF || !assignedInGo(r)) return r;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

char32_t simpleFold(char32_t r) {
  if (r > 0x10FFFF) return r;
  if (r < 0x80) {
    if (r >= 'A' && r <= 'Z') return r + 32;
    if (r >= 'a' && r <= 'z') {
      // k and s have a third member (KELVIN SIGN, LONG S) above ASCII.
      if (r == 'k') return 0x212A;
      if (r == 's') return 0x17F;
      return r - 32;
    }
    return r;
  }
  // Dotted capital I and dotless small i fold only in Turkic rules.
  if (r == 0x130 || r == 0x131) return r;
  char32_t next;
  if (foldOrbits().find(r, next)) return next;
  char32_t l = simpleLower(r);
  if (l != r) return l;
  return simpleUpper(r);
}

std::string toLower(std::string_view s) { return mapCase<simpleLower, lowerASCII, 'A', 'Z'>(s); }
std::string toUpper(std::string_view s) { return mapCase<simpleUpper, upperASCII, 'a', 'z'>(s); }

bool hasUpperOrNonASCII(std::string_view s) { return hasByteInOrAbove<'A', 'Z'>(s); }
bool hasLowerOrNonASCII(std::string_view s) { return hasByteInOrAbove<'a', 'z'>(s); }

std::string_view lowerView(std::string_view s, std::string& scratch) {
  if (!hasUpperOrNonASCII(s)) return s;
  scratch = toLower(s);
  return scratch;
}

std::string_view trimSpace(std::string_view s) {
  // Most texts begin and end with a visible ASCII byte, which no white
  // space is.
  if (!s.empty()) {
    const auto first = static_cast<unsigned char>(s.front());
    const auto last = static_cast<unsigned char>(s.back());
    if (first > ' ' && first < 0x80 && last > ' ' && last < 0x80) return s;
  }
  size_t start = 0;
  while (start < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[start]);
    if (c < 0x80) {
      if (!isSpace(c)) break;
      ++start;
      continue;
    }
    size_t w = 0;
    char32_t r = decodeRune(s, start, w);
    if (!isSpace(r)) break;
    start += w;
  }
  size_t end = s.size();
  while (end > start) {
    unsigned char c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) {
      if (!isSpace(c)) break;
      --end;
      continue;
    }
    size_t w = 0;
    char32_t r = decodeLastRune(s, end, w);
    if (!isSpace(r)) break;
    end -= w;
  }
  return s.substr(start, end - start);
}

bool equalFold(std::string_view s, std::string_view t) {
  size_t i = 0, j = 0;
  while (i < s.size() && j < t.size()) {
    char32_t sr, tr;
    size_t w;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      sr = static_cast<unsigned char>(s[i++]);
    } else {
      sr = decodeRune(s, i, w);
      i += w;
    }
    if (static_cast<unsigned char>(t[j]) < 0x80) {
      tr = static_cast<unsigned char>(t[j++]);
    } else {
      tr = decodeRune(t, j, w);
      j += w;
    }
    if (tr == sr) continue;
    if (tr < sr) std::swap(tr, sr);
    if (tr < 0x80) {
      if (sr >= 'A' && sr <= 'Z' && tr == sr + 32) continue;
      return false;
    }
    char32_t r = simpleFold(sr);
    while (r != sr && r < tr) r = simpleFold(r);
    if (r == tr) continue;
    return false;
  }
  return i == s.size() && j == t.size();
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  size_t start = std::string_view::npos;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t w = 1;
    char32_t r = c;
    if (c >= 0x80) r = decodeRune(s, i, w);
    if (isSpace(r)) {
      if (start != std::string_view::npos) {
        out.push_back(s.substr(start, i - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += w;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

bool containsFoldASCII(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > haystack.size()) return false;
  const char first = lowerASCII(needle[0]);
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (lowerASCII(haystack[i]) != first) continue;
    size_t k = 1;
    while (k < needle.size() && lowerASCII(haystack[i + k]) == lowerASCII(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerASCII(c);
  return out;
}

}  // namespace base
