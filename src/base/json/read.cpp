// Reading documents. RapidJSON's SAX reader tokenizes;
// the text is first scanned once so that the tokenizer only ever sees what
// Go's decoder would accept the same way: invalid UTF-8 inside strings and
// unpaired surrogate escapes become U+FFFD, and number literals that the
// tokenizer refuses for their size (Go keeps them as text until converted)
// are handed over as a placeholder of the same length.
#include "base/json/read.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define RAPIDJSON_HAS_STDSTRING 0
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2  // vectorised string scans; baseline on x86-64
#endif
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include "base/format.h"
#include "base/strconv.h"
#include "base/strings.h"

namespace base::json {

namespace detail {

namespace {

// A number token by the JSON grammar at s[i] (maximal munch, as the
// tokenizer reads it); 0 when there is none.
size_t numberTokenAt(std::string_view s, size_t i, bool& big) {
  size_t j = i, n = s.size();
  if (j < n && s[j] == '-') j++;
  if (j >= n) return 0;
  size_t intStart = j;
  if (s[j] == '0') {
    j++;
  } else if (s[j] >= '1' && s[j] <= '9') {
    while (j < n && s[j] >= '0' && s[j] <= '9') j++;
  } else {
    return 0;
  }
  size_t intLen = j - intStart;
  if (j < n && s[j] == '.') {
    j++;
    size_t st = j;
    while (j < n && s[j] >= '0' && s[j] <= '9') j++;
    if (j == st) return 0;
  }
  long exp = 0;
  bool expNeg = false;
  if (j < n && (s[j] == 'e' || s[j] == 'E')) {
    j++;
    if (j < n && (s[j] == '+' || s[j] == '-')) expNeg = s[j++] == '-';
    size_t st = j;
    while (j < n && s[j] >= '0' && s[j] <= '9') {
      if (exp < 1000000) exp = exp * 10 + (s[j] - '0');
      j++;
    }
    if (j == st) return 0;
  }
  // The tokenizer refuses integer parts beyond about 308 digits and
  // positive exponents beyond about 308; hand those over as placeholders.
  big = intLen > 280 || (!expNeg && exp > 280);
  return j - i;
}

}  // namespace

}  // namespace detail

namespace {

// One change the pre-scan makes to the text before the tokenizer sees it.
struct Edit {
  enum Kind : uint8_t { BadByte, Surrogate, BigNumber } kind;
  size_t pos;  // in the original text
  size_t len;  // bytes of the original text it covers
};

bool isHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(unsigned char c) {
  if (c <= '9') return c - '0';
  if (c >= 'a') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The \uXXXX escape at s[i] (s[i] == '\\'), or -1.
int escapeAt(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (size_t k = 2; k < 6; k++) {
    unsigned char c = static_cast<unsigned char>(s[i + k]);
    if (!isHex(c)) return -1;
    v = v * 16 + hexValue(c);
  }
  return v;
}

// Bytes that end a run of plain string content, and bytes outside strings
// that start something the scan must look at.
constexpr auto kStringStop = [] {
  std::array<bool, 256> t{};
  for (int c = 0x80; c < 0x100; c++) t[c] = true;
  t['"'] = t['\\'] = t[0] = true;
  return t;
}();
constexpr auto kOutsideStop = [] {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; c++) t[c] = true;
  t['"'] = t['-'] = t[0] = true;
  t['['] = t['{'] = t[']'] = t['}'] = true;
  return t;
}();

// The offset of the first byte at or after p[i] that may end plain string
// content (a quote, a backslash, a NUL or a non-ASCII byte), or a position
// near the end of the text from where the caller goes on byte by byte.
size_t skipPlainString(const unsigned char* p, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmpeq_epi8(v, zero));
    // The sign bit of each byte marks the non-ASCII ones.
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(stop, v)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
#else
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    auto zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    if ((w & kHigh) | zero(w) | zero(w ^ (kOnes * '"')) | zero(w ^ (kOnes * '\\'))) break;
    i += 8;
  }
#endif
  return i;
}

// What the scan learns besides the edits: how deep the text nests.
struct Counts {
  size_t depth = 0;
  size_t maxDepth = 0;
};

// JSON's white space.
bool isJSONSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether a value may start at text[i]: the text begins there, or a
// separator, an opening bracket or white space stands before it.
bool startsValue(std::string_view text, size_t i) {
  if (i == 0) return true;
  const unsigned char before = static_cast<unsigned char>(text[i - 1]);
  return before == '[' || before == ',' || before == ':' || isJSONSpace(before);
}

// Scans `text` and lists the edits; returns the length of the part the
// tokenizer may see (up to the first NUL byte, which ends its input).
size_t prescan(std::string_view text, std::vector<Edit>& edits, Counts& counts) {
  size_t n = text.size();
  size_t i = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  while (i < n) {
    while (i < n && !kOutsideStop[p[i]]) i++;
    if (i >= n) break;
    unsigned char c = p[i];
    if (c == 0) return i;
    if (c == '"') {
      // A string: find its end, repairing on the way.
      i++;
      while (i < n) {
        i = skipPlainString(p, i, n);
        while (i < n && !kStringStop[p[i]]) i++;
        if (i >= n) break;
        unsigned char d = static_cast<unsigned char>(text[i]);
        if (d == 0) return i;
        if (d == '"') {
          i++;
          break;
        }
        if (d == '\\') {
          int u = escapeAt(text, i);
          if (u >= 0xD800 && u <= 0xDFFF) {
            int lo = u <= 0xDBFF ? escapeAt(text, i + 6) : -1;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              i += 12;
            } else {
              edits.push_back({Edit::Surrogate, i, 6});
              i += 6;
            }
            continue;
          }
          if (i + 1 < n && text[i + 1] == 0) return i + 1;
          i += 2;
          continue;
        }
        size_t width = 0;
        char32_t r = base::decodeRune(text, i, width);
        if (r == kReplacementChar && width == 1) edits.push_back({Edit::BadByte, i, 1});
        i += width;
      }
      continue;
    }
    if (c == '[' || c == '{') {
      counts.depth++;
      counts.maxDepth = std::max(counts.maxDepth, counts.depth);
      i++;
      continue;
    }
    if (c == ']' || c == '}') {
      if (counts.depth > 0) counts.depth--;
      i++;
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      bool big = false;
      size_t len = detail::numberTokenAt(text, i, big);
      if (len == 0) {
        i++;
        continue;
      }
      // A placeholder must not join what stands before it ("1-1e400" would
      // read as 10): only where a value may start. Anywhere else the text
      // fails before the token, as it does unedited.
      if (big && startsValue(text, i)) edits.push_back({Edit::BigNumber, i, len});
      i += len;
      continue;
    }
  }
  return n;
}

// The padding after a text the tokenizer reads in place: its terminating
// NUL, and the rest of a 16-byte block for the vectorised scans.
constexpr size_t kPadding = 17;

// The edited text the tokenizer reads, NUL-terminated, in `arena`.
char* applyEdits(std::string_view text, const std::vector<Edit>& edits, detail::Arena& arena) {
  size_t size = text.size();
  for (const Edit& e : edits) {
    if (e.kind == Edit::BadByte) size += 2;
  }
  char* out = static_cast<char*>(arena.allocate(size + kPadding, size + kPadding));
  char* w = out;
  size_t at = 0;
  for (const Edit& e : edits) {
    std::memcpy(w, text.data() + at, e.pos - at);
    w += e.pos - at;
    switch (e.kind) {
      case Edit::BadByte:
        std::memcpy(w, "\xEF\xBF\xBD", 3);
        w += 3;
        break;
      case Edit::Surrogate:
        std::memcpy(w, "\\uFFFD", 6);
        w += 6;
        break;
      case Edit::BigNumber:
        *w++ = '0';
        std::memset(w, ' ', e.len - 1);
        w += e.len - 1;
        break;
    }
    at = e.pos + e.len;
  }
  std::memcpy(w, text.data() + at, text.size() - at);
  w += text.size() - at;
  std::memset(w, 0, kPadding);
  return out;
}

// Maps an offset in the edited text back to the original.
size_t originalOffset(size_t fed, const std::vector<Edit>& edits) {
  size_t shift = 0;
  for (const Edit& e : edits) {
    if (e.kind != Edit::BadByte) continue;
    if (e.pos + shift >= fed) break;
    shift += 2;
  }
  return fed - shift;
}

// Texts nested at most this deep may use the recursive tokenizer (a few
// hundred bytes of stack a level).
constexpr size_t kShallowDepth = 64;

}  // namespace

namespace detail {

// A number literal the tokenizer saw as a placeholder: where it stands in
// the text it read, and its place in the original.
struct BigLiteral {
  size_t fedPos;
  size_t pos;
  size_t len;
};

// The values read so far whose container is still open, as RapidJSON's own
// document keeps them: raw slots that own nothing (all they point to is in
// the arena). Kept per thread for the next text unless it grew large.
class ValueStack {
 public:
  ValueStack() = default;
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  ~ValueStack() { ::operator delete(p_); }

  Value* push() {
    if (n_ == cap_) grow();
    return reinterpret_cast<Value*>(p_) + n_++;
  }
  Value* top(size_t count) { return reinterpret_cast<Value*>(p_) + (n_ - count); }
  void pop(size_t count) { n_ -= count; }
  size_t size() const { return n_; }
  void clear() {
    n_ = 0;
    if (cap_ * sizeof(Value) > (size_t{256} << 10)) {
      ::operator delete(p_);
      p_ = nullptr;
      cap_ = 0;
    }
  }

 private:
  void grow() {
    size_t cap = cap_ == 0 ? 256 : cap_ * 2;
    char* p = static_cast<char*>(::operator new(cap * sizeof(Value)));
    if (n_ > 0) std::memcpy(p, p_, n_ * sizeof(Value));
    ::operator delete(p_);
    p_ = p;
    cap_ = cap;
  }

  char* p_ = nullptr;
  size_t n_ = 0, cap_ = 0;
};

// Builds the document from the tokenizer's events, in the arena: scalars
// go on the stack, and a container, when it closes, takes its elements
// (or its names and values) off the stack into one block of the arena.
// Strings and number literals stay where the tokenizer left them in the
// text it read in place (itself in the arena).
class Builder {
 public:
  // `buf` is the text the tokenizer reads; `bigs` (in text order) the
  // literals it sees as placeholders, from `original`. With `checkUTF8`,
  // a string that is not valid UTF-8 stops the build (invalidText()).
  // Containers nest at most `depthLimit` deep.
  Builder(Arena& arena, ValueStack& stack, size_t depthLimit, bool checkUTF8,
          std::string_view original, const char* buf, const std::vector<BigLiteral>* bigs)
      : arena_(arena),
        stack_(stack),
        depthLimit_(depthLimit),
        checkUTF8_(checkUTF8),
        original_(original),
        buf_(buf),
        bigs_(bigs) {
    stack_.clear();
  }

  static Arena& arenaOf(Document& d) { return d.arena_; }
  static void setRoot(Document& d, Builder& b) {
    d.root_ = b.take();
    d.scaledNumbers_ = b.scaledNumbers_;
  }

  bool Null() {
    stack_.push()->kind_ = Value::Kind::Null;
    return true;
  }
  bool Bool(bool b) {
    Value* v = stack_.push();
    v->kind_ = Value::Kind::Bool;
    v->bool_ = b;
    return true;
  }
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* s, rapidjson::SizeType len, bool) {
    const char* p = s;
    size_t n = len;
    if (bigs_ != nullptr && nextBig_ < bigs_->size() &&
        static_cast<size_t>(s - buf_) == (*bigs_)[nextBig_].fedPos) {
      const BigLiteral& b = (*bigs_)[nextBig_++];
      if (depth_ == 0) rootBig_ = &b;
      char* copy = static_cast<char*>(arena_.allocate(b.len));
      std::memcpy(copy, original_.data() + b.pos, b.len);
      p = copy;
      n = b.len;
    }
    if (!scaledNumbers_) {
      bool scaled = n >= Document::kLongNumber;
      for (size_t i = 0; i < n && !scaled; ++i) scaled = (p[i] | 0x20) == 'e';
      scaledNumbers_ = scaled;
    }
    Value* v = stack_.push();
    new (&v->text_) Text(Text::borrowed(p, n));
    v->kind_ = Value::Kind::Number;
    return true;
  }
  bool String(const char* s, rapidjson::SizeType len, bool) {
    if (checkUTF8_ && !validUTF8(s, len)) return false;
    Value* v = stack_.push();
    new (&v->text_) Text(Text::borrowed(s, len));
    v->kind_ = Value::Kind::String;
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType len, bool copy) { return String(s, len, copy); }
  bool StartObject() { return open(); }
  bool EndObject(rapidjson::SizeType count) {
    depth_--;
    Value* from = stack_.top(size_t{count} * 2);
    Member* m = nullptr;
    if (count > 0) {
      m = static_cast<Member*>(arena_.allocate(size_t{count} * sizeof(Member)));
      for (size_t i = 0; i < count; i++) {
        std::memcpy(static_cast<void*>(&m[i].first), static_cast<const void*>(&from[2 * i].text_),
                    sizeof(Text));
        std::memcpy(static_cast<void*>(&m[i].second), static_cast<const void*>(&from[2 * i + 1]),
                    sizeof(Value));
      }
    }
    stack_.pop(size_t{count} * 2);
    Value* v = stack_.push();
    new (&v->object_) Value::Object();
    v->object_.p_ = m;
    v->object_.n_ = count;
    v->kind_ = Value::Kind::Object;
    return true;
  }
  bool StartArray() { return open(); }
  bool EndArray(rapidjson::SizeType count) {
    depth_--;
    Value* from = stack_.top(count);
    Value* a = nullptr;
    if (count > 0) {
      a = static_cast<Value*>(arena_.allocate(size_t{count} * sizeof(Value)));
      std::memcpy(static_cast<void*>(a), static_cast<const void*>(from), count * sizeof(Value));
    }
    stack_.pop(count);
    Value* v = stack_.push();
    new (&v->array_) Value::Array();
    v->array_.p_ = a;
    v->array_.n_ = count;
    v->kind_ = Value::Kind::Array;
    return true;
  }

  // The root, once the text has read.
  Value take() {
    Value root;
    std::memcpy(static_cast<void*>(&root), static_cast<const void*>(stack_.top(1)), sizeof(Value));
    stack_.clear();
    return root;
  }
  bool tooDeep() const { return tooDeep_; }
  // The root was a number the tokenizer saw as a placeholder: its token.
  const BigLiteral* rootBig() const { return rootBig_; }

 private:
  bool open() {
    if (depth_ >= depthLimit_) {
      tooDeep_ = true;
      return false;
    }
    depth_++;
    return true;
  }

  // Whether the n bytes at s are all ASCII; a text's last block overlaps
  // the one before it, so no byte is looked at alone.
  static bool asciiOnly(const char* s, size_t n) {
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
#if defined(__SSE2__)
    if (n >= 16) {
      const auto high = [s](size_t at) {
        return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at))) != 0;
      };
      for (size_t i = 0; i + 16 <= n; i += 16) {
        if (high(i)) return false;
      }
      return n % 16 == 0 || !high(n - 16);
    }
#endif
    if (n >= 8) {
      uint64_t a, b;
      std::memcpy(&a, s, 8);
      std::memcpy(&b, s + n - 8, 8);
      bool ascii = ((a | b) & kHigh) == 0;
      for (size_t i = 8; ascii && i + 8 < n; i += 8) {
        std::memcpy(&a, s + i, 8);
        ascii = (a & kHigh) == 0;
      }
      return ascii;
    }
    for (size_t i = 0; i < n; ++i) {
      if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    }
    return true;
  }

  // Whether the string is valid UTF-8 (as Go reads it: no surrogates, no
  // overlong forms); the tokenizer passes raw bytes on as they are and
  // writes a lone low surrogate escape as its three bytes.
  static bool validUTF8(const char* s, size_t n) {
    if (asciiOnly(s, n)) return true;
    size_t i = 0;
    std::string_view text(s, n);
    while (i < n) {
      if (static_cast<unsigned char>(s[i]) < 0x80) {
        i++;
        continue;
      }
      size_t width = 0;
      char32_t r = base::decodeRune(text, i, width);
      if (r == kReplacementChar && width == 1) return false;
      i += width;
    }
    return true;
  }

  Arena& arena_;
  ValueStack& stack_;
  size_t depthLimit_;
  size_t depth_ = 0;
  bool checkUTF8_;
  std::string_view original_;
  const char* buf_;
  const std::vector<BigLiteral>* bigs_;
  size_t nextBig_ = 0;
  const BigLiteral* rootBig_ = nullptr;
  bool tooDeep_ = false;
  bool scaledNumbers_ = false;  // a number with an exponent or a long one
};

}  // namespace detail

namespace {

std::string quoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string r;
  base::appendRune(r, c);
  // Go's strconv.Quote form with single quotes in place of the double ones.
  std::string q = base::quote(r);
  q.front() = '\'';
  q.back() = '\'';
  return q;
}

// Go's syntax error texts, from the tokenizer's error and the byte at fault.
Error syntaxError(rapidjson::ParseErrorCode code, std::string_view text, size_t off, bool stream,
                  bool tooDeep) {
  if (code == rapidjson::kParseErrorDocumentEmpty && off >= text.size()) {
    return Error(stream ? "EOF" : "unexpected end of JSON input");
  }
  if (off >= text.size()) return Error("unexpected end of JSON input");
  std::string ch = quoteChar(static_cast<unsigned char>(text[off]));
  std::string_view context;
  switch (code) {
    case rapidjson::kParseErrorDocumentRootNotSingular:
      context = "after top-level value";
      break;
    case rapidjson::kParseErrorObjectMissName:
      context = "looking for beginning of object key string";
      break;
    case rapidjson::kParseErrorObjectMissColon:
      context = "after object key";
      break;
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      context = "after object key:value pair";
      break;
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      context = "after array element";
      break;
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
      context = "in \\u hexadecimal character escape";
      break;
    case rapidjson::kParseErrorStringEscapeInvalid:
      context = "in string escape code";
      break;
    case rapidjson::kParseErrorStringInvalidEncoding:
      context = "in string literal";
      break;
    case rapidjson::kParseErrorNumberMissFraction:
      context = "after decimal point in numeric literal";
      break;
    case rapidjson::kParseErrorNumberMissExponent:
      context = "in exponent of numeric literal";
      break;
    case rapidjson::kParseErrorTermination:
      context = tooDeep ? "exceeded max depth" : "looking for beginning of value";
      break;
    default:
      context = "looking for beginning of value";
      break;
  }
  return Error(base::format("invalid character %s %s", ch, context));
}

// Go's scanner (encoding/json), byte by byte: run over a text the fast
// reader refused, it finds the first syntax error and gives Go's text.
class GoScanner {
 public:
  // The error of `text` read whole (Unmarshal) or as the first value of a
  // stream (Decoder.Decode); nullopt when Go reads it without a syntax error.
  static std::optional<Error> firstError(std::string_view text, bool stream) {
    GoScanner sc;
    for (unsigned char c : text) {
      Op op = sc.step(c);
      if (op == Op::Error) return Error(sc.err_);
      if (stream && op == Op::End) return std::nullopt;
      if (stream && (op == Op::EndContainer) && sc.parse_.empty()) return std::nullopt;
      if (!stream && op == Op::End && !sc.err_.empty()) return Error(sc.err_);
    }
    if (!sc.err_.empty()) return Error(sc.err_);
    if (stream) {
      // At the end of the stream: a value still open was cut short.
      if (sc.step(' ') == Op::End || sc.endTop_) return std::nullopt;
      bool any = false;
      for (unsigned char c : text) any = any || !isSpace(c);
      return Error(any ? "unexpected EOF" : "EOF");
    }
    if (sc.endTop_) return std::nullopt;
    sc.step(' ');
    if (sc.endTop_ && sc.err_.empty()) return std::nullopt;
    if (!sc.err_.empty()) return Error(sc.err_);
    return Error("unexpected end of JSON input");
  }

 private:
  enum class Op { Continue, End, EndContainer, Error };
  enum class State {
    BeginValueOrEmpty,
    BeginValue,
    BeginStringOrEmpty,
    BeginString,
    EndValue,
    EndTop,
    InString,
    InStringEsc,
    InStringEscU,
    InStringEscU1,
    InStringEscU12,
    InStringEscU123,
    Neg,
    One,
    Zero,
    Dot,
    Dot0,
    E,
    ESign,
    E0,
    T,
    Tr,
    Tru,
    F,
    Fa,
    Fal,
    Fals,
    N,
    Nu,
    Nul,
    Failed,
  };
  enum class Parse : uint8_t { ObjectKey, ObjectValue, ArrayValue };

  static bool isSpace(unsigned char c) { return isJSONSpace(c); }
  static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
  static bool isHexDigit(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  Op fail(unsigned char c, std::string_view context) {
    state_ = State::Failed;
    err_ = base::format("invalid character %s %s", quoteChar(c), context);
    return Op::Error;
  }

  Op push(unsigned char c, Parse p) {
    parse_.push_back(p);
    if (parse_.size() <= static_cast<size_t>(kMaxDepth)) return Op::Continue;
    return fail(c, "exceeded max depth");
  }

  Op pop() {
    parse_.pop_back();
    if (parse_.empty()) {
      state_ = State::EndTop;
      endTop_ = true;
    } else {
      state_ = State::EndValue;
    }
    return Op::EndContainer;
  }

  Op beginValue(unsigned char c) {
    if (isSpace(c)) return Op::Continue;
    switch (c) {
      case '{':
        state_ = State::BeginStringOrEmpty;
        return push(c, Parse::ObjectKey);
      case '[':
        state_ = State::BeginValueOrEmpty;
        return push(c, Parse::ArrayValue);
      case '"':
        state_ = State::InString;
        return Op::Continue;
      case '-':
        state_ = State::Neg;
        return Op::Continue;
      case '0':
        state_ = State::Zero;
        return Op::Continue;
      case 't':
        state_ = State::T;
        return Op::Continue;
      case 'f':
        state_ = State::F;
        return Op::Continue;
      case 'n':
        state_ = State::N;
        return Op::Continue;
      default:
        break;
    }
    if (c >= '1' && c <= '9') {
      state_ = State::One;
      return Op::Continue;
    }
    return fail(c, "looking for beginning of value");
  }

  Op endTop(unsigned char c) {
    // Go records the error and still reports the end of the value.
    if (!isSpace(c) && err_.empty()) {
      fail(c, "after top-level value");
      return Op::End;
    }
    return Op::End;
  }

  Op endValue(unsigned char c) {
    if (parse_.empty()) {
      state_ = State::EndTop;
      endTop_ = true;
      return endTop(c);
    }
    if (isSpace(c)) {
      state_ = State::EndValue;
      return Op::Continue;
    }
    switch (parse_.back()) {
      case Parse::ObjectKey:
        if (c == ':') {
          parse_.back() = Parse::ObjectValue;
          state_ = State::BeginValue;
          return Op::Continue;
        }
        return fail(c, "after object key");
      case Parse::ObjectValue:
        if (c == ',') {
          parse_.back() = Parse::ObjectKey;
          state_ = State::BeginString;
          return Op::Continue;
        }
        if (c == '}') return pop();
        return fail(c, "after object key:value pair");
      case Parse::ArrayValue:
        if (c == ',') {
          state_ = State::BeginValue;
          return Op::Continue;
        }
        if (c == ']') return pop();
        return fail(c, "after array element");
    }
    return fail(c, "");
  }

  Op literal(unsigned char c, char want, State next, std::string_view context) {
    if (c == static_cast<unsigned char>(want)) {
      state_ = next;
      return Op::Continue;
    }
    return fail(c, context);
  }

  Op step(unsigned char c) {
    switch (state_) {
      case State::Failed:
        return Op::Error;
      case State::BeginValueOrEmpty:
        if (isSpace(c)) return Op::Continue;
        if (c == ']') return endValue(c);
        return beginValue(c);
      case State::BeginValue:
        return beginValue(c);
      case State::BeginStringOrEmpty:
        if (isSpace(c)) return Op::Continue;
        if (c == '}') {
          parse_.back() = Parse::ObjectValue;
          return endValue(c);
        }
        [[fallthrough]];
      case State::BeginString:
        if (isSpace(c)) return Op::Continue;
        if (c == '"') {
          state_ = State::InString;
          return Op::Continue;
        }
        return fail(c, "looking for beginning of object key string");
      case State::EndValue:
        return endValue(c);
      case State::EndTop:
        return endTop(c);
      case State::InString:
        if (c == '"') {
          state_ = State::EndValue;
          return Op::Continue;
        }
        if (c == '\\') {
          state_ = State::InStringEsc;
          return Op::Continue;
        }
        if (c < 0x20) return fail(c, "in string literal");
        return Op::Continue;
      case State::InStringEsc:
        switch (c) {
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
          case '\\':
          case '/':
          case '"':
            state_ = State::InString;
            return Op::Continue;
          case 'u':
            state_ = State::InStringEscU;
            return Op::Continue;
          default:
            return fail(c, "in string escape code");
        }
      case State::InStringEscU:
      case State::InStringEscU1:
      case State::InStringEscU12:
      case State::InStringEscU123:
        if (!isHexDigit(c)) return fail(c, "in \\u hexadecimal character escape");
        state_ = state_ == State::InStringEscU     ? State::InStringEscU1
                 : state_ == State::InStringEscU1  ? State::InStringEscU12
                 : state_ == State::InStringEscU12 ? State::InStringEscU123
                                                   : State::InString;
        return Op::Continue;
      case State::Neg:
        if (c == '0') {
          state_ = State::Zero;
          return Op::Continue;
        }
        if (c >= '1' && c <= '9') {
          state_ = State::One;
          return Op::Continue;
        }
        return fail(c, "in numeric literal");
      case State::One:
        if (isDigit(c)) return Op::Continue;
        [[fallthrough]];
      case State::Zero:
        if (c == '.') {
          state_ = State::Dot;
          return Op::Continue;
        }
        if (c == 'e' || c == 'E') {
          state_ = State::E;
          return Op::Continue;
        }
        return endValue(c);
      case State::Dot:
        if (isDigit(c)) {
          state_ = State::Dot0;
          return Op::Continue;
        }
        return fail(c, "after decimal point in numeric literal");
      case State::Dot0:
        if (isDigit(c)) return Op::Continue;
        if (c == 'e' || c == 'E') {
          state_ = State::E;
          return Op::Continue;
        }
        return endValue(c);
      case State::E:
        if (c == '+' || c == '-') {
          state_ = State::ESign;
          return Op::Continue;
        }
        [[fallthrough]];
      case State::ESign:
        if (isDigit(c)) {
          state_ = State::E0;
          return Op::Continue;
        }
        return fail(c, "in exponent of numeric literal");
      case State::E0:
        if (isDigit(c)) return Op::Continue;
        return endValue(c);
      case State::T:
        return literal(c, 'r', State::Tr, "in literal true (expecting 'r')");
      case State::Tr:
        return literal(c, 'u', State::Tru, "in literal true (expecting 'u')");
      case State::Tru:
        return literal(c, 'e', State::EndValue, "in literal true (expecting 'e')");
      case State::F:
        return literal(c, 'a', State::Fa, "in literal false (expecting 'a')");
      case State::Fa:
        return literal(c, 'l', State::Fal, "in literal false (expecting 'l')");
      case State::Fal:
        return literal(c, 's', State::Fals, "in literal false (expecting 's')");
      case State::Fals:
        return literal(c, 'e', State::EndValue, "in literal false (expecting 'e')");
      case State::N:
        return literal(c, 'u', State::Nu, "in literal null (expecting 'u')");
      case State::Nu:
        return literal(c, 'l', State::Nul, "in literal null (expecting 'l')");
      case State::Nul:
        return literal(c, 'l', State::EndValue, "in literal null (expecting 'l')");
    }
    return Op::Error;
  }

  State state_ = State::BeginValue;
  std::vector<Parse> parse_;
  std::string err_;
  bool endTop_ = false;
};

// The error of a text the fast reader refused: Go's scanner decides; the
// tokenizer's own view only if that finds nothing.
Error refusal(std::string_view text, bool stream, rapidjson::ParseErrorCode code, size_t off,
              bool tooDeep) {
  if (std::optional<Error> e = GoScanner::firstError(text, stream)) return *e;
  return syntaxError(code, text, off, stream, tooDeep);
}

thread_local detail::ValueStack valueStack;

constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;

// Reads the copy of `text` at `buf` with the recursive tokenizer; true when
// it read as a whole, without anything the build refused.
template <unsigned Flags>
bool readShallow(detail::Builder& b, rapidjson::InsituStringStream& is) {
  rapidjson::Reader reader;
  return !reader.Parse<Flags>(is, b).IsError();
}

Result<Document> parseText(std::string_view text, bool stream, size_t* consumed) {
  Document doc;
  detail::Arena& arena = detail::Builder::arenaOf(doc);
  struct Release {
    ~Release() { valueStack.clear(); }
  } release;
  {
    // Most texts need none of the repairs below: the tokenizer reads a
    // copy of the text in place at once, and the build checks that every
    // string is valid UTF-8. Anything else (an error, a repair, a deep or
    // a NUL-cut text) goes the long way.
    char* buf =
        static_cast<char*>(arena.allocate(text.size() + kPadding, text.size() * 2 + kPadding));
    std::memcpy(buf, text.data(), text.size());
    std::memset(buf + text.size(), 0, kPadding);
    detail::Builder b(arena, valueStack, kShallowDepth, true, text, buf, nullptr);
    rapidjson::InsituStringStream is(buf);
    bool ok = stream ? readShallow<kFlags | rapidjson::kParseStopWhenDoneFlag>(b, is)
                     : readShallow<kFlags>(b, is);
    if (ok && (stream || is.Tell() == text.size())) {
      if (consumed) *consumed = is.Tell();
      detail::Builder::setRoot(doc, b);
      return doc;
    }
  }
  arena.reset();
  std::vector<Edit> edits;
  Counts counts;
  size_t visible = prescan(text, edits, counts);
  std::vector<detail::BigLiteral> bigs;
  {
    size_t shift = 0;
    for (const Edit& e : edits) {
      if (e.kind == Edit::BadByte) shift += 2;
      if (e.kind == Edit::BigNumber) bigs.push_back({e.pos + shift, e.pos, e.len});
    }
  }
  auto finish = [&](detail::Builder& b, rapidjson::InsituStringStream& is) -> Result<Document> {
    if (!stream && visible < text.size()) {
      // A NUL byte after the value.
      return refusal(text, false, rapidjson::kParseErrorDocumentRootNotSingular, visible, false);
    }
    if (consumed) {
      if (const detail::BigLiteral* e = b.rootBig()) {
        *consumed = e->pos + e->len;
      } else {
        *consumed = originalOffset(is.Tell(), edits);
      }
    }
    detail::Builder::setRoot(doc, b);
    return std::move(doc);
  };
  if (counts.maxDepth <= kShallowDepth) {
    // Shallow texts go through the faster recursive tokenizer. One that
    // does not read goes again through the iterative one below, whose
    // errors (and depth limit) are the reference; the limit here keeps the
    // stack small whatever the scan counted.
    char* buf = applyEdits(text.substr(0, visible), edits, arena);
    detail::Builder b(arena, valueStack, kShallowDepth, false, text, buf, &bigs);
    rapidjson::InsituStringStream is(buf);
    bool ok = stream ? readShallow<kFlags | rapidjson::kParseStopWhenDoneFlag>(b, is)
                     : readShallow<kFlags>(b, is);
    if (ok) return finish(b, is);
    if (std::optional<Error> e = GoScanner::firstError(text, stream)) return *e;
    arena.reset();
  }
  char* buf = applyEdits(text.substr(0, visible), edits, arena);
  detail::Builder b(arena, valueStack, static_cast<size_t>(kMaxDepth), false, text, buf, &bigs);
  rapidjson::InsituStringStream is(buf);
  rapidjson::Reader reader;
  constexpr unsigned kIterative = kFlags | rapidjson::kParseIterativeFlag;
  rapidjson::ParseResult ok =
      stream ? reader.Parse<kIterative | rapidjson::kParseStopWhenDoneFlag>(is, b)
             : reader.Parse<kIterative>(is, b);
  if (!ok) {
    size_t off = originalOffset(ok.Offset(), edits);
    if (b.tooDeep()) {
      // The offending bracket: the tokenizer stops right after it.
      off = off > 0 ? off - 1 : 0;
    }
    // (An input cut short by a NUL byte names that byte: off < size.)
    return refusal(text, stream, ok.Code(), std::min(off, text.size()), b.tooDeep());
  }
  return finish(b, is);
}

}  // namespace

Result<Document> parse(std::string_view text) { return parseText(text, false, nullptr); }

Result<Document> parseFirst(std::string_view text, size_t* consumed) {
  return parseText(text, true, consumed);
}

}  // namespace base::json
