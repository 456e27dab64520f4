// The JSON document, reader and writer. RapidJSON's SAX reader tokenizes;
// the text is first scanned once so that the tokenizer only ever sees what
// Go's decoder would accept the same way: invalid UTF-8 inside strings and
// unpaired surrogate escapes become U+FFFD, and number literals that the
// tokenizer refuses for their size (Go keeps them as text until converted)
// are handed over as a placeholder of the same length.
#include "base/json.h"

#include <cxxabi.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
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

// ---------------------------------------------------------------------------
// Value

Value::Value(const Value& o) { copyFrom(o); }
Value::Value(Value&& o) noexcept { moveFrom(std::move(o)); }
Value& Value::operator=(const Value& o) {
  if (this != &o) {
    Value copy(o);  // o may live inside this value
    destroy();
    moveFrom(std::move(copy));
  }
  return *this;
}
Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    Value tmp(std::move(o));  // o may live inside this value
    destroy();
    moveFrom(std::move(tmp));
  }
  return *this;
}
Value::~Value() { destroy(); }

void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::Number:
    case Kind::String:
      text_.~basic_string();
      break;
    case Kind::Array:
      array_.~vector();
      break;
    case Kind::Object:
      object_.~vector();
      break;
    default:
      break;
  }
  kind_ = Kind::Null;
  bool_ = false;
}

void Value::copyFrom(const Value& o) {
  switch (o.kind_) {
    case Kind::Number:
    case Kind::String:
      new (&text_) std::string(o.text_);
      break;
    case Kind::Array:
      new (&array_) Array(o.array_);
      break;
    case Kind::Object:
      new (&object_) Object(o.object_);
      break;
    default:
      break;
  }
  kind_ = o.kind_;
  bool_ = o.bool_;
}

void Value::moveFrom(Value&& o) noexcept {
  switch (o.kind_) {
    case Kind::Number:
    case Kind::String:
      new (&text_) std::string(std::move(o.text_));
      break;
    case Kind::Array:
      new (&array_) Array(std::move(o.array_));
      break;
    case Kind::Object:
      new (&object_) Object(std::move(o.object_));
      break;
    default:
      break;
  }
  kind_ = o.kind_;
  bool_ = o.bool_;
}

const std::string& Value::emptyText() {
  static const std::string empty;
  return empty;
}
const Value::Array& Value::emptyArray() {
  static const Array empty;
  return empty;
}
const Value::Object& Value::emptyObject() {
  static const Object empty;
  return empty;
}

Value::Array& Value::array() {
  if (kind_ == Kind::Array) return array_;
  thread_local Array scratch;
  scratch.clear();
  return scratch;
}

Value::Object& Value::object() {
  if (kind_ == Kind::Object) return object_;
  thread_local Object scratch;
  scratch.clear();
  return scratch;
}

Value Value::number(std::string literal) {
  Value v(std::move(literal));
  v.kind_ = Kind::Number;
  return v;
}

Value Value::number(int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return number(std::string(buf, r.ptr));
}

Value Value::numberUnsigned(uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return number(std::string(buf, r.ptr));
}

Value Value::number(double f) {
  std::string s;
  if (!appendFloat(s, f).ok()) return Value();
  return number(std::move(s));
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (auto it = object_.rbegin(); it != object_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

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

namespace {

Error numberError(std::string_view literal, std::string_view type) {
  return Error(
      base::format("json: cannot unmarshal number %s into Go value of type %s", literal, type));
}

}  // namespace

Result<double> Value::toFloat64() const {
  if (kind_ != Kind::Number) return Error("json: value is not a number");
  auto f = base::parseFloat(text_);
  if (!f) return numberError(text_, "float64");
  return *f;
}

Result<int64_t> Value::toInt64() const {
  if (kind_ != Kind::Number) return Error("json: value is not a number");
  auto n = base::parseInt(text_);
  if (!n) return numberError(text_, "int64");
  return *n;
}

bool Value::operator==(const Value& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return bool_ == o.bool_;
    case Kind::Number:
    case Kind::String:
      return text_ == o.text_;
    case Kind::Array:
      return array_ == o.array_;
    case Kind::Object:
      return object_ == o.object_;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Number conversions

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

std::string goTypeName(const char* mangled, bool qualified) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                           std::free);
  std::string full = status == 0 && d ? std::string(d.get()) : std::string(mangled);
  // Drop template arguments, then keep "package.Name" (or "Name").
  if (auto lt = full.find('<'); lt != std::string::npos) full.resize(lt);
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t p = full.find("::", start);
    std::string part = full.substr(start, p == std::string::npos ? std::string::npos : p - start);
    if (part != "(anonymous namespace)") parts.push_back(std::move(part));
    if (p == std::string::npos) break;
    start = p + 2;
  }
  if (parts.empty()) return full;
  if (!qualified || parts.size() == 1) return parts.back();
  return parts[parts.size() - 2] + "." + parts.back();
}

// Go's UnmarshalTypeError text.
Error typeError(std::string_view value, std::string_view goType, std::string_view structName,
                const std::vector<std::string_view>& fieldStack) {
  if (structName.empty() && fieldStack.empty()) {
    return Error(base::format("json: cannot unmarshal %s into Go value of type %s", value, goType));
  }
  std::string field;
  for (size_t i = 0; i < fieldStack.size(); i++) {
    if (i) field += '.';
    field += fieldStack[i];
  }
  return Error(base::format("json: cannot unmarshal %s into Go struct field %s.%s of type %s",
                            value, structName, field, goType));
}

}  // namespace detail

std::string_view kindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return "bool";
    case Value::Kind::Number:
      return "number";
    case Value::Kind::String:
      return "string";
    case Value::Kind::Array:
      return "array";
    case Value::Kind::Object:
      return "object";
  }
  return "value";
}

namespace detail {

bool namesFold(std::string_view a, std::string_view b) { return base::equalFold(a, b); }

}  // namespace detail

// ---------------------------------------------------------------------------
// Writing

namespace {

// 1: written as is; 0: needs an escape or a closer look (non-ASCII).
constexpr auto kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; c++) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = false;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

// The offset of the first byte at or after s[i] that is not written as is,
// or a position near the end from where the caller goes on byte by byte.
size_t skipPlain(std::string_view s, size_t i) {
#if defined(__SSE2__)
  const char* p = s.data();
  const size_t n = s.size();
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'),
                backslash = _mm_set1_epi8('\\'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                amp = _mm_set1_epi8('&');
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed: control bytes and non-ASCII bytes (negative) both compare below the space.
    __m128i stop = _mm_or_si128(
        _mm_cmplt_epi8(v, space),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                                  _mm_cmpeq_epi8(v, amp))));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
#else
  (void)s;
#endif
  return i;
}

void appendNumberLiteral(std::string& out, const std::string& text) {
  // Go's json.Number writes an empty literal as 0.
  if (text.empty()) {
    out += '0';
  } else {
    out += text;
  }
}

void writeValue(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out += "null";
      return;
    case Value::Kind::Bool:
      out += v.boolValue() ? "true" : "false";
      return;
    case Value::Kind::Number:
      appendNumberLiteral(out, v.text());
      return;
    case Value::Kind::String:
      appendQuoted(out, v.text());
      return;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.array()) {
        if (!first) out += ',';
        first = false;
        writeValue(out, e);
      }
      out += ']';
      return;
    }
    case Value::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.object()) {
        if (!first) out += ',';
        first = false;
        appendQuoted(out, k);
        out += ':';
        writeValue(out, e);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  size_t i = 0, start = 0;
  const size_t n = s.size();
  while (i < n) {
    i = skipPlain(s, i);
    while (i < n && kPlain[static_cast<unsigned char>(s[i])]) i++;
    if (i >= n) break;
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.append(s.data() + start, i - start);
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          // Other control bytes (\b and \f included, as Go 1.19 writes
          // them) and the HTML characters < > &.
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
      i++;
      start = i;
      continue;
    }
    size_t width = 0;
    char32_t r = base::decodeRune(s, i, width);
    if (r == kReplacementChar && width == 1) {
      out.append(s.data() + start, i - start);
      out += "\\ufffd";
      i++;
      start = i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      out.append(s.data() + start, i - start);
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      i += width;
      start = i;
      continue;
    }
    i += width;
  }
  out.append(s.data() + start, n - start);
  out += '"';
}

Result<void> appendFloat(std::string& out, double f, int bitSize) {
  if (std::isnan(f)) return Error("json: unsupported value: NaN");
  if (std::isinf(f))
    return Error(f > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  // Go's layout: fixed notation for 1e-6 <= |f| < 1e21, otherwise exponent
  // notation with at least one exponent digit (1e-7, 1e+21).
  double a = std::fabs(f);
  bool exp = false;
  if (a != 0) {
    if (bitSize == 32) {
      float a32 = static_cast<float>(a);
      exp = a32 < 1e-6f || a32 >= 1e21f;
    } else {
      exp = a < 1e-6 || a >= 1e21;
    }
  }
  size_t mark = out.size();
  base::appendFloat(out, f, exp ? 'e' : 'f', bitSize);
  size_t n = out.size() - mark;
  if (exp && n >= 4 && out[out.size() - 4] == 'e' && out[out.size() - 3] == '-' &&
      out[out.size() - 2] == '0') {
    out[out.size() - 2] = out[out.size() - 1];
    out.pop_back();
  }
  return success();
}

std::string write(const Value& v) {
  // Written into storage kept per thread (unless it grew large), then
  // copied once at its final size, rather than grown step by step.
  thread_local std::string scratch;
  scratch.clear();
  writeValue(scratch, v);
  std::string out(scratch);
  if (scratch.capacity() > (size_t{8} << 20)) std::string().swap(scratch);
  return out;
}

std::string writeIndent(const Value& v, std::string_view indent) {
  return detail::indentCompact(write(v), indent);
}

namespace detail {

std::string indentCompact(std::string_view src, std::string_view indent) {
  // Go's json.Indent over compact text: "{}" and "[]" stay as they are.
  std::string out;
  out.reserve(src.size() + src.size() / 2);
  int depth = 0;
  bool needIndent = false;  // an opening bracket was written, the next byte decides
  auto newline = [&](int d) {
    out += '\n';
    for (int i = 0; i < d; i++) out += indent;
  };
  size_t i = 0, n = src.size();
  while (i < n) {
    char c = src[i];
    if (needIndent && c != ']' && c != '}') {
      needIndent = false;
      depth++;
      newline(depth);
    }
    if (c == '"') {
      size_t j = i + 1;
      while (j < n && src[j] != '"') j += src[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, n);
      out.append(src.data() + i, j - i);
      i = j;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        out += c;
        needIndent = true;
        break;
      case ',':
        out += c;
        newline(depth);
        break;
      case ':':
        out += ": ";
        break;
      case '}':
      case ']':
        if (needIndent) {
          needIndent = false;  // empty: stays compact
        } else {
          depth--;
          newline(depth);
        }
        out += c;
        break;
      default:
        out += c;
    }
    i++;
  }
  return out;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Reading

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
      return syntaxError(rapidjson::kParseErrorDocumentRootNotSingular, text, visible, false,
                         false);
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
    return syntaxError(ok.Code(), text, std::min(off, text.size()), stream, b.tooDeep());
  }
  return finish(b, is);
}

}  // namespace

Result<Value> parse(std::string_view text) { return parseText(text, false, nullptr); }

Result<Value> parseFirst(std::string_view text, size_t* consumed) {
  return parseText(text, true, consumed);
}

// ---------------------------------------------------------------------------
// Go's generic values

Result<Value> generic(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Number: {
      auto f = base::parseFloat(v.text());
      if (!f) return numberError(v.text(), "float64");
      return Value::number(*f);
    }
    case Value::Kind::Array: {
      Value::Array a;
      a.reserve(v.array().size());
      for (const auto& e : v.array()) {
        auto g = generic(e);
        if (!g) return g.error();
        a.push_back(std::move(*g));
      }
      return Value(std::move(a));
    }
    case Value::Kind::Object: {
      std::map<std::string, Value> m;
      for (const auto& [k, e] : v.object()) {
        auto g = generic(e);
        if (!g) return g.error();
        m[k] = std::move(*g);
      }
      Value::Object o;
      o.reserve(m.size());
      for (auto& [k, e] : m) o.emplace_back(k, std::move(e));
      return Value(std::move(o));
    }
    default:
      return v;
  }
}

}  // namespace base::json
