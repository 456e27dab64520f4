#include "net/http/transport_errors.h"

#include <curl/curl.h>

#include <cerrno>
#include <functional>

#include "base/errno_text.h"
#include "base/format.h"
#include "base/strings.h"
#include "net/http/client.h"

namespace net {

namespace {

enum class Phase { kAny, kHeader, kBody };

struct Row {
  CURLcode code;
  Phase phase;
  // Further condition on curl's text; empty matches anything.
  const char* textHas;
  std::function<TransportCause(const TransportFailure&)> cause;
};

TransportCause transport(std::string text) { return {std::move(text), kClientTransport, false}; }

std::string connectionText(const TransportFailure& f, std::string_view op) {
  return base::format("%s tcp %s->%s: %s: ", op, f.localAddr, f.dialAddr, op);
}

// Go's texts for the outcomes a caller can meet. The first row that matches
// holds; what no row names keeps curl's own text.
const Row kRows[] = {
    {CURLE_COULDNT_CONNECT, Phase::kAny, "",
     [](const TransportFailure& f) {
       int e = f.osErrno != 0 ? f.osErrno : ECONNREFUSED;
       return transport(base::format("dial tcp %s: connect: %s", f.dialAddr, base::errnoText(e)));
     }},
    {CURLE_COULDNT_RESOLVE_HOST, Phase::kAny, "",
     [](const TransportFailure& f) {
       return transport(base::format("dial tcp: lookup %s: no such host", f.host));
     }},
    {CURLE_OPERATION_TIMEDOUT, Phase::kHeader, "",
     [](const TransportFailure&) {
       return TransportCause{
           "context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
           kClientTimeout, false};
     }},
    {CURLE_OPERATION_TIMEDOUT, Phase::kBody, "",
     [](const TransportFailure&) {
       return TransportCause{
           "context deadline exceeded (Client.Timeout or context cancellation while reading body)",
           kClientTimeout, false};
     }},
    {CURLE_TOO_MANY_REDIRECTS, Phase::kAny, "",
     [](const TransportFailure& f) {
       return TransportCause{base::format("stopped after %d redirects", f.maxRedirects),
                             kClientTransport, true};
     }},
    {CURLE_GOT_NOTHING, Phase::kAny, "", [](const TransportFailure&) { return transport("EOF"); }},
    {CURLE_RECV_ERROR, Phase::kAny, "reset by peer",
     [](const TransportFailure& f) {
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

TransportCause describeTransportFailure(const TransportFailure& f) {
  for (const Row& r : kRows) {
    if (r.code != f.curlCode) continue;
    if (r.phase == Phase::kHeader && f.inBody) continue;
    if (r.phase == Phase::kBody && !f.inBody) continue;
    if (r.textHas[0] != '\0' && !base::containsFoldASCII(f.curlText, r.textHas)) continue;
    return r.cause(f);
  }
  int code = kClientTransport;
  if (f.curlCode == CURLE_URL_MALFORMAT || f.curlCode == CURLE_UNSUPPORTED_PROTOCOL) {
    code = kClientBadRequest;
  }
  return {f.curlText, code, false};
}

}  // namespace net
