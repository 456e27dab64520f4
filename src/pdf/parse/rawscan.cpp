/*
 * Reads raw PDF bytes without an object model. It decodes literal and hex strings and takes a
 * stream's data or a literal string out of an object body. It inflates zlib data under a byte cap
 * and an optional deadline, and folds case to test error text for signs of encryption. flateDecode
 * and inflateZlib are inflateCapped with fixed caps, and inflateCapped is inflateAppend into a
 * fresh string.
 */
#include "pdf/parse/rawscan.h"

#include <zlib.h>

#include <algorithm>

#include "base/strings.h"

namespace pdf {

bool isPDFSpace(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The outer parentheses are dropped and balanced inner ones are kept. For example, "(a(b)c)d"
// gives "a(b)c" with *used = 7. Without a closing parenthesis the string runs to the end of `b`.
std::string readPDFLiteralString(std::string_view b, size_t* used) {
  std::string out;
  if (used) *used = 0;
  if (b.empty() || b[0] != '(') return out;
  int64_t depth = 0;
  size_t i = 0;
  for (; i < b.size(); ++i) {
    char c = b[i];
    // Escapes other than b, f, n, r and t keep the escaped byte itself, so "\(" gives "(" and "\1"
    // gives "1". A lone backslash at the end is kept.
    if (c == '\\') {
      if (i + 1 >= b.size()) {
        out.push_back(c);
        ++i;
        break;
      }
      char e = b[++i];
      switch (e) {
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        default:
          out.push_back(e);
          break;
      }
      continue;
    }
    if (c == '(') {
      ++depth;
      if (depth == 1) continue;
    } else if (c == ')') {
      if (depth <= 1) {
        ++i;
        break;
      }
      --depth;
    }
    out.push_back(c);
    // The cap is tested only after a plain byte, so the result can go one byte past
    // kLiteralStringCap.
    if (out.size() > kLiteralStringCap) {
      ++i;
      break;
    }
  }
  // The count includes the closing parenthesis and never exceeds `b`'s length.
  if (used) *used = std::min(i, b.size());
  return out;
}

// Reads the digits between the first byte and the first '>'. A pair holding a byte that
// hexDigitValue rejects is skipped whole, and an odd last digit is dropped. For example, "<414>"
// gives "A".
std::string readPDFHexString(std::string_view b) {
  std::string out;
  size_t end = b.find('>');
  if (end == std::string_view::npos) return out;
  std::string_view digits = end >= 1 ? b.substr(1, end - 1) : std::string_view();
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    int hi = base::hexDigitValue(digits[i]);
    int lo = base::hexDigitValue(digits[i + 1]);
    if (hi < 0 || lo < 0) continue;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

// Without a "stream" keyword, the first literal string is returned. The stream data keeps any line
// end before "endstream".
std::string extractStreamOrString(std::string_view body) {
  size_t kw = body.find("stream");
  if (kw == std::string_view::npos) {
    size_t open = body.find('(');
    if (open == std::string_view::npos) return {};
    return readPDFLiteralString(body.substr(open));
  }
  size_t start = kw + 6;
  if (start < body.size() && body[start] == '\r') ++start;
  if (start < body.size() && body[start] == '\n') ++start;
  size_t end = body.find("endstream", start);
  if (end == std::string_view::npos) return {};
  std::string_view data = body.substr(start, end - start);
  // "FlateDecode" anywhere before the keyword selects inflating. An empty inflate result, whether
  // from failure or empty output, falls back to the stored bytes.
  if (body.substr(0, kw).find("FlateDecode") != std::string_view::npos) {
    std::string inflated = flateDecode(data);
    if (!inflated.empty()) return inflated;
  }
  return std::string(data);
}

// Appends at most `cap` bytes to `out` and returns how many were added. Bytes already in `out` are
// neither counted nor touched.
size_t inflateAppend(std::string_view data, size_t cap, std::string& out, InflateEnd* end,
                     const Deadline* deadline) {
  const size_t start = out.size();
  if (end) *end = {};
  DeadlineCheck check(deadline);
  z_stream zs{};
  // When zlib fails to initialise, nothing is appended and 0 is returned.
  if (inflateInit(&zs) != Z_OK) return 0;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  // Feed the input in pieces that fit zlib's 32-bit counters.
  size_t fed = 0;
  constexpr size_t kInChunk = 1u << 30;
  // Inflated into a small buffer and appended from there, the output is
  // written once (growing the text first would fill it with zeros).
  unsigned char piece[64u << 10];
  while (out.size() - start < cap) {
    if (zs.avail_in == 0 && fed < data.size()) {
      size_t n = std::min(kInChunk, data.size() - fed);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    // The output space is limited to the room left under the cap, so `cap` is never passed.
    size_t room = std::min(sizeof piece, cap - (out.size() - start));
    zs.next_out = piece;
    zs.avail_out = static_cast<uInt>(room);
    int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t made = room - zs.avail_out;
    out.append(reinterpret_cast<const char*>(piece), made);
    if (rc == Z_STREAM_END) {
      if (end) end->complete = true;
      break;
    }
    if (rc != Z_OK) break;  // data error or truncated input: keep what came out
    // All the input is fed and output space is left over, so zlib needs input that does not exist.
    if (zs.avail_in == 0 && fed >= data.size() && zs.avail_out != 0) break;  // input used up
    if (check.passed(made)) {
      if (end) end->expired = true;
      break;
    }
  }
  // Counts the compressed bytes zlib read, whatever ended the loop.
  if (end) end->inputUsed = static_cast<size_t>(zs.total_in);
  inflateEnd(&zs);
  return out.size() - start;
}

std::string inflateCapped(std::string_view data, size_t cap, const Deadline* deadline) {
  std::string out;
  inflateAppend(data, cap, out, nullptr, deadline);
  return out;
}

std::string flateDecode(std::string_view b) { return inflateCapped(b, kFlateDecodeCap); }

std::string inflateZlib(std::string_view b) { return inflateCapped(b, kInflateZlibCap); }

namespace {

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerASCII(c);
  return out;
}

}  // namespace

// Folds only ASCII letters. An empty list gives false, while an empty string in the list matches
// any `s`.
bool containsAnyFold(std::string_view s, const std::vector<std::string_view>& subs) {
  if (subs.empty()) return false;
  std::string ls = lowered(s);
  for (std::string_view sub : subs) {
    if (ls.find(lowered(sub)) != std::string::npos) return true;
  }
  return false;
}

// Treats an error as encryption-related when its message mentions "encrypted", "password" or
// "/Encrypt" in any case.
bool isEncryptedErr(const std::optional<base::Error>& err) {
  if (!err) return false;
  return containsAnyFold(err->message(), {"encrypted", "password", "/Encrypt"});
}

}  // namespace pdf
