// Writing documents with the rules of Go's encoder.
#include "base/json/write.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/strconv.h"
#include "base/strings.h"

namespace base::json {

namespace {

// 1: written as is; 0: needs an escape or a closer look (non-ASCII).
constexpr auto kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; c++) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = false;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

#if defined(__SSE2__)
// The bytes of the sixteen at `p` that are not written as is, a bit each.
unsigned notPlain(const char* p) {
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'),
                backslash = _mm_set1_epi8('\\'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                amp = _mm_set1_epi8('&');
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed: control bytes and non-ASCII bytes (negative) both compare below the space.
  __m128i stop = _mm_or_si128(
      _mm_cmplt_epi8(v, space),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                   _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                                _mm_cmpeq_epi8(v, amp))));
  return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

// The offset of the first byte at or after s[i] that is not written as is,
// or the end.
size_t skipPlain(std::string_view s, size_t i) {
  const size_t n = s.size();
#if defined(__SSE2__)
  const char* p = s.data();
  while (i + 16 <= n) {
    const unsigned mask = notPlain(p + i);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
  if (i == n) return n;
  // The rest, fewer than sixteen bytes: the last sixteen of the text, or
  // the rest copied into a block of plain bytes.
  unsigned mask;
  size_t at;
  if (n >= 16) {
    at = n - 16;
    mask = notPlain(p + at) >> (i - at) << (i - at);
  } else {
    char block[16];
    std::memset(block, 'a', sizeof block);
    std::memcpy(block, p + i, n - i);
    at = i;
    mask = notPlain(block);
  }
  return mask != 0 ? at + static_cast<size_t>(__builtin_ctz(mask)) : n;
#else
  while (i < n && kPlain[static_cast<unsigned char>(s[i])]) i++;
  return i;
#endif
}

void appendNumberLiteral(std::string& out, std::string_view text) {
  // Go's json.Number writes an empty literal as 0.
  if (text.empty()) {
    out += '0';
  } else {
    out += text;
  }
}

// Writes one value; an array or object only opens (true).
bool writeOpening(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out += "null";
      return false;
    case Value::Kind::Bool:
      out += v.boolValue() ? "true" : "false";
      return false;
    case Value::Kind::Number:
      appendNumberLiteral(out, v.text());
      return false;
    case Value::Kind::String:
      appendQuoted(out, v.text());
      return false;
    case Value::Kind::Array:
      out += '[';
      return true;
    case Value::Kind::Object:
      out += '{';
      return true;
  }
  return false;
}

// The containers being written: each with the index of its next element
// (a list rather than recursion, whatever the nesting).
struct OpenWrite {
  const Value* v;
  size_t next;
};

void writeValue(std::string& out, const Value& root, std::vector<OpenWrite>& open) {
  open.clear();
  if (writeOpening(out, root)) open.push_back({&root, 0});
  while (!open.empty()) {
    OpenWrite& top = open.back();
    const Value* child = nullptr;
    if (top.v->isArray()) {
      const Value::Array& a = top.v->array();
      if (top.next == a.size()) {
        out += ']';
        open.pop_back();
        continue;
      }
      if (top.next > 0) out += ',';
      child = &a[top.next++];
    } else {
      const Value::Object& o = top.v->object();
      if (top.next == o.size()) {
        out += '}';
        open.pop_back();
        continue;
      }
      if (top.next > 0) out += ',';
      const Value::Member& m = o[top.next++];
      appendQuoted(out, m.first);
      out += ':';
      child = &m.second;
    }
    if (writeOpening(out, *child)) open.push_back({child, 0});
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
  thread_local std::vector<OpenWrite> open;
  scratch.clear();
  writeValue(scratch, v, open);
  if (open.capacity() > 65536) std::vector<OpenWrite>().swap(open);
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

}  // namespace base::json
