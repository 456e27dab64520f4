// Reading documents. RapidJSON's SAX reader tokenizes;
// the text is first scanned once so that the tokenizer only ever sees what
// Go's decoder would accept the same way: invalid UTF-8 inside strings and
// unpaired surrogate escapes become U+FFFD, and number literals that the
// tokenizer refuses for their size (Go keeps them as text until converted)
// are handed over as a placeholder of the same length.
#include "base/json/read.h"

#include <array>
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

// The reader's access to a value it builds in place; each setter turns
// `v` into a value of its kind.
class ValueSlots {
 public:
  static void setBool(Value& v, bool b) {
    v.destroy();
    v.kind_ = Value::Kind::Bool;
    v.bool_ = b;
  }
  static void setText(Value& v, Value::Kind kind, std::string_view text) {
    v.destroy();
    new (&v.text_) std::string(text);
    v.kind_ = kind;
  }
  static Value::Array& setArray(Value& v) {
    v.destroy();
    new (&v.array_) Value::Array();
    v.kind_ = Value::Kind::Array;
    return v.array_;
  }
  static Value::Object& setObject(Value& v) {
    v.destroy();
    new (&v.object_) Value::Object();
    v.kind_ = Value::Kind::Object;
    return v.object_;
  }
  // `v` must be an array (an object).
  static Value::Array& array(Value& v) { return v.array_; }
  static Value::Object& object(Value& v) { return v.object_; }
};

}  // namespace detail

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
  t['['] = t['{'] = t[']'] = t['}'] = t[','] = true;
  return t;
}();

bool isJsonSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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

// What the scan learns besides the edits: the number of elements or
// members of each array and object, in the order they open (a hint for
// reserving; exact for a text that reads without error).
struct Counts {
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> open;  // indexes into sizes of the containers still open
  size_t maxDepth = 0;

  void clear() {
    sizes.clear();
    open.clear();
    maxDepth = 0;
  }
};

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
      counts.open.push_back(static_cast<uint32_t>(counts.sizes.size()));
      counts.sizes.push_back(0);  // the commas seen so far
      counts.maxDepth = std::max(counts.maxDepth, counts.open.size());
      i++;
      continue;
    }
    if (c == ',') {
      if (!counts.open.empty()) counts.sizes[counts.open.back()]++;
      i++;
      continue;
    }
    if (c == ']' || c == '}') {
      if (!counts.open.empty()) {
        uint32_t& size = counts.sizes[counts.open.back()];
        counts.open.pop_back();
        size_t j = i;
        while (j > 0 && isJsonSpace(p[j - 1])) j--;
        bool empty = j > 0 && (p[j - 1] == '[' || p[j - 1] == '{');
        size = empty ? 0 : size + 1;
      }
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
      if (big) edits.push_back({Edit::BigNumber, i, len});
      i += len;
      continue;
    }
  }
  return n;
}

// The text the tokenizer reads (NUL-terminated for the in-place stream).
void applyEdits(std::string_view text, const std::vector<Edit>& edits, std::string& out) {
  out.clear();
  out.reserve(text.size() + edits.size() * 2 + 17);
  size_t at = 0;
  for (const Edit& e : edits) {
    out.append(text.data() + at, e.pos - at);
    switch (e.kind) {
      case Edit::BadByte:
        out += "\xEF\xBF\xBD";
        break;
      case Edit::Surrogate:
        out += "\\uFFFD";
        break;
      case Edit::BigNumber:
        out += '0';
        out.append(e.len - 1, ' ');
        break;
    }
    at = e.pos + e.len;
  }
  out.append(text.data() + at, text.size() - at);
  // The vectorised scans load whole 16-byte blocks: keep the block of the
  // terminating NUL inside the buffer.
  out.append(16, '\0');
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

// An open array or object of the document being built.
struct OpenContainer {
  Value* value;
  bool isArray;
};

// Builds the document from the tokenizer's events, each value in the place
// it ends up in: containers are sized from the scan's counts when they
// open, so that members and elements are neither moved nor copied.
class Builder {
 public:
  // `edits` in text order; `buf` is the edited text the tokenizer reads in
  // place, so a number's pointer (and a key's, which stays valid until the
  // end) tells where it stands.
  // Containers nest at most `depthLimit` deep.
  Builder(std::string_view original, const std::vector<Edit>& edits, const char* buf,
          const std::vector<uint32_t>& sizes, std::vector<OpenContainer>& open, size_t depthLimit)
      : original_(original), buf_(buf), sizes_(sizes), open_(open), depthLimit_(depthLimit) {
    open_.clear();
    size_t shift = 0;
    for (const Edit& e : edits) {
      if (e.kind == Edit::BadByte) shift += 2;
      if (e.kind == Edit::BigNumber) big_.push_back({e.pos + shift, &e});
    }
  }

  bool Null() {
    slot();
    return true;
  }
  bool Bool(bool b) {
    detail::ValueSlots::setBool(slot(), b);
    return true;
  }
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* s, rapidjson::SizeType len, bool) {
    std::string_view literal(s, len);
    if (nextBig_ < big_.size() && static_cast<size_t>(s - buf_) == big_[nextBig_].fedPos) {
      const Edit* e = big_[nextBig_++].edit;
      if (open_.empty()) rootBig_ = e;
      literal = original_.substr(e->pos, e->len);
    }
    detail::ValueSlots::setText(slot(), Value::Kind::Number, literal);
    return true;
  }
  bool String(const char* s, rapidjson::SizeType len, bool) {
    detail::ValueSlots::setText(slot(), Value::Kind::String, std::string_view(s, len));
    return true;
  }
  bool StartObject() { return open(false); }
  bool Key(const char* s, rapidjson::SizeType len, bool) {
    key_ = std::string_view(s, len);
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    open_.pop_back();
    return true;
  }
  bool StartArray() { return open(true); }
  bool EndArray(rapidjson::SizeType) {
    open_.pop_back();
    return true;
  }

  Value take() { return std::move(root_); }
  bool tooDeep() const { return tooDeep_; }
  // The root was a number the tokenizer saw as a placeholder: its token.
  const Edit* rootBig() const { return rootBig_; }

 private:
  struct Big {
    size_t fedPos;
    const Edit* edit;
  };

  // A null value where the next value goes: the root, the next element of
  // the innermost array, or the value of a new member named by the last
  // key. Only the innermost container grows, so the open ones stay put.
  Value& slot() {
    if (open_.empty()) {
      root_ = Value();
      return root_;
    }
    const OpenContainer& top = open_.back();
    if (top.isArray) return detail::ValueSlots::array(*top.value).emplace_back();
    return detail::ValueSlots::object(*top.value)
        .emplace_back(std::piecewise_construct, std::forward_as_tuple(key_.data(), key_.size()),
                      std::forward_as_tuple())
        .second;
  }

  bool open(bool isArray) {
    if (open_.size() >= depthLimit_) {
      tooDeep_ = true;
      return false;
    }
    size_t hint = nextSize_ < sizes_.size() ? sizes_[nextSize_] : 0;
    nextSize_++;
    Value& v = slot();
    if (isArray) {
      detail::ValueSlots::setArray(v).reserve(hint);
    } else {
      detail::ValueSlots::setObject(v).reserve(hint);
    }
    open_.push_back({&v, isArray});
    return true;
  }

  std::string_view original_;
  const char* buf_;
  const std::vector<uint32_t>& sizes_;  // elements and members, by opening order
  size_t nextSize_ = 0;
  std::vector<OpenContainer>& open_;
  size_t depthLimit_;
  std::vector<Big> big_;
  size_t nextBig_ = 0;
  const Edit* rootBig_ = nullptr;
  std::string_view key_;  // of the member whose value comes next
  Value root_;
  bool tooDeep_ = false;
};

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

  static bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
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

Result<Value> parseText(std::string_view text, bool stream, size_t* consumed) {
  // The tokenizer works in place on a copy; the copy's storage and the
  // scan's counts are kept per thread for the next text unless they grew
  // large.
  thread_local std::string buf;
  thread_local Counts counts;
  thread_local std::vector<OpenContainer> open;
  struct Release {
    ~Release() {
      if (buf.capacity() > (size_t{8} << 20)) std::string().swap(buf);
      counts.clear();
      open.clear();
      if (counts.sizes.capacity() > 65536) std::vector<uint32_t>().swap(counts.sizes);
      if (counts.open.capacity() > 65536) std::vector<uint32_t>().swap(counts.open);
      if (open.capacity() > 65536) std::vector<OpenContainer>().swap(open);
    }
  } release;
  std::vector<Edit> edits;
  size_t visible = prescan(text, edits, counts);
  applyEdits(text.substr(0, visible), edits, buf);
  auto finish = [&](Builder& b, rapidjson::InsituStringStream& is) -> Result<Value> {
    if (!stream && visible < text.size()) {
      // A NUL byte after the value.
      return refusal(text, false, rapidjson::kParseErrorDocumentRootNotSingular, visible, false);
    }
    if (consumed) {
      if (const Edit* e = b.rootBig()) {
        *consumed = e->pos + e->len;
      } else {
        *consumed = originalOffset(is.Tell(), edits);
      }
    }
    return b.take();
  };
  constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
  if (counts.maxDepth <= kShallowDepth) {
    // Shallow texts go through the faster recursive tokenizer. One that
    // does not read goes again through the iterative one below, whose
    // errors (and depth limit) are the reference; the limit here keeps the
    // stack small whatever the scan counted.
    Builder b(text, edits, buf.data(), counts.sizes, open, kShallowDepth);
    rapidjson::InsituStringStream is(buf.data());
    rapidjson::Reader reader;
    rapidjson::ParseResult ok =
        stream ? reader.Parse<kFlags | rapidjson::kParseStopWhenDoneFlag>(is, b)
               : reader.Parse<kFlags>(is, b);
    if (ok) return finish(b, is);
    if (std::optional<Error> e = GoScanner::firstError(text, stream)) return *e;
    applyEdits(text.substr(0, visible), edits, buf);  // the tokenizer wrote into it
  }
  Builder b(text, edits, buf.data(), counts.sizes, open, static_cast<size_t>(kMaxDepth));
  rapidjson::InsituStringStream is(buf.data());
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

Result<Value> parse(std::string_view text) { return parseText(text, false, nullptr); }

Result<Value> parseFirst(std::string_view text, size_t* consumed) {
  return parseText(text, true, consumed);
}

}  // namespace base::json
