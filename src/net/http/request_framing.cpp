#include "net/http/request_framing.h"

#include <cstring>

namespace net {

namespace {

// Go's answers to a head it will not serve: written before any handler,
// with its reason in the status line and the text, and no Date.
#define GO_REFUSAL(status, text)                                         \
  "HTTP/1.1 " status                                                     \
  "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n" \
  "\r\n" text
#define GO_REFUSAL_SAID(status) GO_REFUSAL(status, status)

constexpr std::string_view kUnsupportedTransferEncoding =
    GO_REFUSAL("501 Not Implemented", "Unsupported transfer encoding");
constexpr std::string_view kVersionNotSupported =
    GO_REFUSAL_SAID("505 HTTP Version Not Supported: unsupported protocol version");
constexpr std::string_view kMissingHost =
    GO_REFUSAL_SAID("400 Bad Request: missing required Host header");
constexpr std::string_view kMalformedHost =
    GO_REFUSAL_SAID("400 Bad Request: malformed Host header");
constexpr std::string_view kInvalidName = GO_REFUSAL_SAID("400 Bad Request: invalid header name");
constexpr std::string_view kInvalidValue = GO_REFUSAL_SAID("400 Bad Request: invalid header value");

#undef GO_REFUSAL_SAID
#undef GO_REFUSAL

// Go's textproto.TrimString: ASCII white space at both ends.
std::string_view trimASCIISpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal of at most 63 bits.
std::optional<uint64_t> parseLength(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    if (n > (INT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

bool validHostByte(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c != 0 && std::strchr("!$%&'()*+,-.:;=[]_~", c) != nullptr;
}

bool validHost(std::string_view h) {
  for (char c : h) {
    if (!validHostByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool validName(std::string_view n) {
  if (n.empty()) return false;
  for (char c : n) {
    if (!isTokenByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// No control byte but blank and tab.
bool validValue(std::string_view v) {
  for (char c : v) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) return false;
  }
  return true;
}

// The request that begins an HTTP/2 connection without TLS.
bool http2Preface(const RequestHead& h) {
  return h.major() == 2 && h.minor() == 0 && h.method() == "PRI" && h.target() == "*";
}

// Go's first refusal of a read head in its order; `f` is the framing read
// so far (its transfer coding and length).
std::string_view refusalOf(const RequestHead& h, RequestFraming& f) {
  const size_t hosts = h.count("Host");
  if (hosts > 1) return kBadRequestAnswer;
  // HTTP/1.0 has no transfer codings: the field is not read.
  if (h.atLeast11()) {
    const size_t codings = h.count("Transfer-Encoding");
    if (codings > 1) return kUnsupportedTransferEncoding;
    if (codings == 1) {
      if (!equalFoldASCII(trimASCIISpace(*h.first("Transfer-Encoding")), "chunked")) {
        return kUnsupportedTransferEncoding;
      }
      f.chunked = true;
    }
  }
  std::optional<std::string_view> length;
  for (size_t i = 0; i < h.fieldCount(); ++i) {
    if (!equalFoldASCII(h.name(i), "Content-Length")) continue;
    // Both a length and a coding: refused, whatever the length says.
    if (f.chunked) return kBadRequestAnswer;
    const std::string_view v = trimASCIISpace(h.value(i));
    if (length && *length != v) return kBadRequestAnswer;
    length = v;
  }
  if (length && !length->empty()) {
    f.contentLength = parseLength(*length);
    if (!f.contentLength) return kBadRequestAnswer;
  }
  if (h.major() != 1 && !http2Preface(h)) return kVersionNotSupported;
  if (hosts == 0 && h.atLeast11() && h.method() != "CONNECT" &&
      !(http2Preface(h) && h.fieldCount() == 0)) {
    return kMissingHost;
  }
  if (hosts == 1 && !validHost(*h.first("Host"))) return kMalformedHost;
  for (size_t i = 0; i < h.fieldCount(); ++i) {
    if (!validName(h.name(i))) return kInvalidName;
    if (!validValue(h.value(i))) return kInvalidValue;
  }
  return {};
}

}  // namespace

RequestFraming frameRequest(const RequestHead& head) {
  RequestFraming f;
  f.refusal = refusalOf(head, f);
  f.http10 = head.major() == 1 && head.minor() == 0;
  if (head.atLeast11()) {
    for (size_t i = 0; i < head.fieldCount(); ++i) {
      if (equalFoldASCII(head.name(i), "Connection") && hasToken(head.value(i), "close")) {
        f.close = true;
      }
    }
  } else {
    // HTTP/1.0 keeps the connection when its first Connection field asks.
    auto c = head.first("Connection");
    f.close = !c || !hasToken(*c, "keep-alive");
  }
  // Only the first Expect field counts.
  if (auto e = head.first("Expect")) {
    if (hasToken(*e, "100-continue")) {
      const bool body = f.chunked || (f.contentLength && *f.contentLength > 0);
      if (head.atLeast11() && body) f.expect = RequestFraming::Expect::Continue;
    } else if (!e->empty()) {
      f.expect = RequestFraming::Expect::Other;
    }
  }
  return f;
}

std::string_view unreadableHeadAnswer(RequestHead::Read verdict) {
  return verdict == RequestHead::Read::TooLarge ? kHeaderTooLargeAnswer : kBadRequestAnswer;
}

}  // namespace net
