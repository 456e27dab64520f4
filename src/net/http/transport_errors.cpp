/*
 * Turns a failed curl transfer into the error text and code that Go's client would report for the
 * same failure. describeTransportFailure walks kRows in order, filtering each row by curl code, by
 * whether the failure came while reading the head or the body, and by a case-insensitive fragment
 * of curl's text; the first row whose cause function returns a value wins. Rows for a refused
 * answer head call goAnswerHeadError, which parses the raw head again by the rules of Go's
 * response reader and returns that reader's message, or nullopt when it would accept the head. A
 * failure no row describes keeps curl's text.
 */
#include "net/http/transport_errors.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/errno_text.h"
#include "base/format.h"
#include "base/strings.h"
#include "net/http/client.h"

namespace net {

namespace {

// kAny matches any failure, kHeader only one before the body (inBody false), kBody only one while
// reading the body.
enum class Phase { kAny, kHeader, kBody };

struct Row {
  CURLcode code;
  Phase phase;
  // Further condition on curl's text; empty matches anything.
  const char* textHas;
  // nullopt: the row does not hold after all, the next one is tried.
  std::function<std::optional<TransportCause>(const TransportFailure&)> cause;
};

// The flag is left false; of all the rows only the redirect row sets it.
TransportCause transport(std::string text) {
  return {std::move(text), base::Code::kClientTransport, false};
}

// Go's text for an answer head that curl refused, when it could be seen.
std::optional<TransportCause> malformedAnswer(const TransportFailure& f) {
  // Declining in the body or without captured head bytes lets later rows, or curl's own text,
  // describe the failure.
  if (f.inBody || f.rawHead.empty()) return std::nullopt;
  auto text = goAnswerHeadError(f.rawHead, f.rawHeadEnded, f.method);
  if (!text) return std::nullopt;
  return transport(*text);
}

constexpr std::string_view kBroken = "net/http: HTTP/1.x transport connection broken: ";

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// textproto.TrimString: ASCII white space off both ends.
std::string_view trimASCII(std::string_view s) {
  // Space, tab, CR and LF are trimmed: " 12\r" becomes "12".
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Go's http.ParseHTTPVersion.
bool goHTTPVersion(std::string_view v) {
  if (v == "HTTP/1.1" || v == "HTTP/1.0") return true;
  // Beyond the two common versions, any one-digit major and minor pass, such as "HTTP/2.0";
  // "HTTP/10.0" fails its length test.
  if (v.size() != 8 || v.substr(0, 5) != "HTTP/" || v[6] != '.') return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return digit(v[5]) && digit(v[7]);
}

// Go's strconv.Atoi for three bytes: an optional sign and digits.
std::optional<int> goAtoi3(std::string_view s) {
  // Only ever given exactly three bytes, so `n` stays small; "-12" parses to -12 and is refused by
  // the caller's negative test, "+20" gives 20.
  int sign = 1;
  std::string_view d = s;
  if (!d.empty() && (d[0] == '+' || d[0] == '-')) {
    sign = d[0] == '-' ? -1 : 1;
    d.remove_prefix(1);
  }
  if (d.empty()) return std::nullopt;
  int n = 0;
  for (char c : d) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return sign * n;
}

// strconv.ParseUint(s, 10, 63) succeeds.
bool goContentLength(std::string_view s) {
  if (s.empty()) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    // The bound is checked after each digit: "9223372036854775808" (2^63) fails at its last digit.
    if (n > (uint64_t{1} << 63) - 1) return false;
  }
  return true;
}

std::string connectionText(const TransportFailure& f, std::string_view op) {
  return base::format("%s tcp %s->%s: %s: ", op, f.localAddr, f.dialAddr, op);
}

// Go's texts for the outcomes a caller can meet. The first row that matches
// holds; what no row names keeps curl's own text.
const Row kRows[] = {
    // An answer that is not HTTP (curl took it for HTTP/0.9, and the client
    // stopped reading at its first line), or one whose status or header
    // line curl refused.
    {CURLE_WRITE_ERROR, Phase::kHeader, "", malformedAnswer},
    {CURLE_OK, Phase::kHeader, "", malformedAnswer},
    {CURLE_UNSUPPORTED_PROTOCOL, Phase::kHeader, "", malformedAnswer},
    {CURLE_WEIRD_SERVER_REPLY, Phase::kHeader, "", malformedAnswer},
    {CURLE_BAD_FUNCTION_ARGUMENT, Phase::kHeader, "", malformedAnswer},
    {CURLE_COULDNT_CONNECT, Phase::kAny, "",
     [](const TransportFailure& f) {
       // When curl recorded no OS error, a refused connection is assumed.
       int e = f.osErrno != 0 ? f.osErrno : ECONNREFUSED;
       return transport(base::format("dial tcp %s: connect: %s", f.dialAddr, base::errnoText(e)));
     }},
    {CURLE_COULDNT_RESOLVE_HOST, Phase::kAny, "",
     [](const TransportFailure& f) {
       return transport(base::format("dial tcp: lookup %s: no such host", f.host));
     }},
    {CURLE_OPERATION_TIMEDOUT, Phase::kHeader, "",
     [](const TransportFailure&) {
       // A timeout is reported with kClientTimeout; the phase chooses between this text and the
       // body one below.
       return TransportCause{
           "context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
           base::Code::kClientTimeout, false};
     }},
    {CURLE_OPERATION_TIMEDOUT, Phase::kBody, "",
     [](const TransportFailure&) {
       return TransportCause{
           "context deadline exceeded (Client.Timeout or context cancellation while reading body)",
           base::Code::kClientTimeout, false};
     }},
    {CURLE_TOO_MANY_REDIRECTS, Phase::kAny, "",
     [](const TransportFailure& f) {
       return TransportCause{base::format("stopped after %d redirects", f.maxRedirects),
                             base::Code::kClientTransport, true};
     }},
    {CURLE_GOT_NOTHING, Phase::kAny, "", [](const TransportFailure&) { return transport("EOF"); }},
    {CURLE_RECV_ERROR, Phase::kAny, "reset by peer",
     [](const TransportFailure& f) {
       // This row needs "reset by peer" in curl's text; any other receive error in the body falls
       // through to the "unexpected EOF" row, so row order matters.
       return transport(connectionText(f, "read") + base::errnoText(ECONNRESET));
     }},
    {CURLE_SEND_ERROR, Phase::kAny, "reset by peer",
     [](const TransportFailure& f) {
       return transport(connectionText(f, "write") + base::errnoText(ECONNRESET));
     }},
    {CURLE_SEND_ERROR, Phase::kAny, "Broken pipe",
     [](const TransportFailure& f) {
       return transport(connectionText(f, "write") + base::errnoText(EPIPE));
     }},
    {CURLE_PARTIAL_FILE, Phase::kBody, "",
     [](const TransportFailure&) { return transport("unexpected EOF"); }},
    {CURLE_RECV_ERROR, Phase::kBody, "",
     [](const TransportFailure&) { return transport("unexpected EOF"); }},
    {CURLE_PEER_FAILED_VERIFICATION, Phase::kAny, "self-signed",
     [](const TransportFailure&) {
       return transport("x509: certificate signed by unknown authority");
     }},
    {CURLE_PEER_FAILED_VERIFICATION, Phase::kAny, "local issuer",
     [](const TransportFailure&) {
       return transport("x509: certificate signed by unknown authority");
     }},
    {CURLE_SSL_CONNECT_ERROR, Phase::kAny, "wrong version number",
     [](const TransportFailure&) {
       return transport("http: server gave HTTP response to HTTPS client");
     }},
};

}  // namespace

std::optional<std::string> goAnswerHeadError(std::string_view head, bool ended,
                                             std::string_view method) {
  // The lines as Go's reader takes them: up to a line feed, which goes
  // with a carriage return before it; a last line without one only when
  // the connection ended there.
  size_t pos = 0;
  // With head "HTTP/1.1 200 OK\r\nX" not ended, the first call yields "HTTP/1.1 200 OK" and the
  // second returns false, since "X" may still be growing.
  auto nextLine = [&](std::string_view& line) {
    if (pos >= head.size()) return false;
    size_t nl = head.find('\n', pos);
    if (nl == std::string_view::npos) {
      if (!ended) return false;
      line = head.substr(pos);
      pos = head.size();
      return true;
    }
    line = head.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl + 1;
    return true;
  };
  auto broken = [](std::string text) { return std::string(kBroken) + text; };

  // The status line (http.ReadResponse).
  std::string_view line;
  // A status line not yet complete gives no verdict.
  if (!nextLine(line)) return std::nullopt;
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) {
    return broken(base::format("malformed HTTP response %q", line));
  }
  std::string_view proto = line.substr(0, blank);
  std::string_view status = line.substr(blank + 1);
  while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
  std::string_view code = status.substr(0, status.find(' '));
  // A code of other than three bytes is malformed: "HTTP/1.1 20 OK" reports "20"; spaces before
  // the code were skipped, so "HTTP/1.1  200 OK" passes.
  auto statusCode = code.size() == 3 ? goAtoi3(code) : std::nullopt;
  if (!statusCode || *statusCode < 0) {
    return broken(base::format("malformed HTTP status code %q", code));
  }
  // The version is checked after the code, so a head bad in both reports the code.
  if (!goHTTPVersion(proto)) return broken(base::format("malformed HTTP version %q", proto));

  // The header lines (textproto.ReadMIMEHeader).
  if (pos < head.size() && isSpaceOrTab(head[pos])) {
    if (!nextLine(line)) return std::nullopt;
    return broken("malformed MIME header initial line: " + std::string(line));
  }
  std::vector<std::string> contentLengths, transferEncodings;
  bool ok = false;
  while (nextLine(line)) {
    if (line.empty()) {
      ok = true;
      break;
    }
    // Folded lines are skipped, so they add nothing to the two lists.
    if (isSpaceOrTab(line.front())) continue;  // a continuation
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      return broken(base::format("malformed MIME header: missing colon: %q", line));
    }
    std::string_view name = line.substr(0, colon);
    std::string_view value = trimASCII(line.substr(colon + 1));
    if (base::equalFold(name, "Content-Length")) contentLengths.emplace_back(value);
    if (base::equalFold(name, "Transfer-Encoding")) transferEncodings.emplace_back(value);
  }
  // Without the blank line, the head is cut short only if the connection ended; otherwise more may
  // come and nothing is decided.
  if (!ok) return ended ? std::optional(broken("unexpected EOF")) : std::nullopt;

  // The transfer coding: only "chunked", given once, which overrides any
  // length (ignored below HTTP/1.1).
  if (!transferEncodings.empty() && proto != "HTTP/1.0" && proto.substr(5, 2) != "0.") {
    if (transferEncodings.size() != 1) {
      return broken(base::format("too many transfer encodings: %q", transferEncodings));
    }
    if (!base::equalFold(transferEncodings[0], "chunked")) {
      return broken(base::format("unsupported transfer encoding: %q", transferEncodings[0]));
    }
    // A single "chunked" wins, and the length headers are not examined.
    return std::nullopt;
  }
  // The length (http.fixLength); 1xx answers are followed by another head.
  if (contentLengths.size() > 1) {
    for (const auto& other : contentLengths) {
      // Repeats agree when equal after trimming: "5" and " 5" pass, "5" and "6" fail.
      if (trimASCII(other) != trimASCII(contentLengths[0])) {
        return broken(
            base::format("http: message cannot contain multiple Content-Length headers; got %q",
                         contentLengths));
      }
    }
  }
  // These answers carry no body, so their length value is never parsed.
  if (method == "HEAD" || *statusCode / 100 == 1 || *statusCode == 204 || *statusCode == 304) {
    return std::nullopt;
  }
  if (!contentLengths.empty()) {
    std::string_view cl = trimASCII(contentLengths[0]);
    // An empty length is let through; "12a" reports a bad Content-Length.
    if (!cl.empty() && !goContentLength(cl)) {
      return broken(base::format("bad Content-Length %q", cl));
    }
  }
  return std::nullopt;
}

TransportCause describeTransportFailure(const TransportFailure& f) {
  for (const Row& r : kRows) {
    if (r.code != f.curlCode) continue;
    if (r.phase == Phase::kHeader && f.inBody) continue;
    if (r.phase == Phase::kBody && !f.inBody) continue;
    // An empty textHas skips the text test.
    if (r.textHas[0] != '\0' && !base::containsFoldASCII(f.curlText, r.textHas)) continue;
    // A row whose cause declines lets the following rows be tried.
    if (auto cause = r.cause(f)) return *cause;
  }
  base::Code code = base::Code::kClientTransport;
  // Malformed URLs and unsupported protocols are the caller's request at fault, so they keep
  // curl's text under the bad-request code.
  if (f.curlCode == CURLE_URL_MALFORMAT || f.curlCode == CURLE_UNSUPPORTED_PROTOCOL) {
    code = base::Code::kClientBadRequest;
  }
  return {f.curlText, code, false};
}

}  // namespace net
