#include "net/http/transport_errors.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "net/go_table.h"
#include "net/http/client.h"

namespace net {
namespace {

// The Go text of a failure row without its `Post "<url>": ` prefix.
std::string goCause(const std::string& kind, const std::string& name) {
  for (const auto& r : nettest::netRows(kind)) {
    if (r[0] != name) continue;
    const std::string& text = r.back();
    size_t at = text.find("\": ");
    return at == std::string::npos ? text : text.substr(at + 3);
  }
  return "<no row " + name + ">";
}

TransportFailure failure(int code, int osErrno, std::string text, bool inBody = false,
                         std::string dialAddr = "", std::string host = "") {
  TransportFailure f;
  f.curlCode = code;
  f.osErrno = osErrno;
  f.curlText = std::move(text);
  f.inBody = inBody;
  f.dialAddr = std::move(dialAddr);
  f.host = std::move(host);
  return f;
}

// The outcomes that a loopback test cannot bring about (a name server's
// answer, a certificate chain), and one of each kind of the others.
TEST(TransportErrorsGoTable, CurlOutcomes) {
  struct Case {
    const char* row;
    const char* kind;
    TransportFailure f;
    int code;
  } cases[] = {
      {"name resolution", "failure",
       failure(CURLE_COULDNT_RESOLVE_HOST, 0, "Could not resolve host: nosuch.invalid", false, "",
               "nosuch.invalid"),
       kClientTransport},
      {"unknown authority", "failure",
       failure(CURLE_PEER_FAILED_VERIFICATION, 0,
               "SSL certificate problem: self-signed certificate in certificate chain"),
       kClientTransport},
      {"unknown authority", "failure",
       failure(CURLE_PEER_FAILED_VERIFICATION, 0,
               "SSL certificate problem: unable to get local issuer certificate"),
       kClientTransport},
      {"connection refused", "failure",
       failure(CURLE_COULDNT_CONNECT, ECONNREFUSED, "Failed to connect", false, "127.0.0.1:1"),
       kClientTransport},
      {"awaiting headers", "failure", failure(CURLE_OPERATION_TIMEDOUT, 0, "Operation timed out"),
       kClientTimeout},
      {"body time-out", "bodyfailure",
       failure(CURLE_OPERATION_TIMEDOUT, 0, "Operation timed out", true), kClientTimeout},
      {"body cut by close", "bodyfailure",
       failure(CURLE_PARTIAL_FILE, 0, "transfer closed with 7 bytes remaining to read", true),
       kClientTransport},
      {"closed before answer", "failure", failure(CURLE_GOT_NOTHING, 0, "Empty reply from server"),
       kClientTransport},
  };
  for (const auto& c : cases) {
    TransportCause got = describeTransportFailure(c.f);
    std::string want = goCause(c.kind, c.row);
    if (c.kind == std::string("bodyfailure")) {
      for (const auto& r : nettest::netRows("bodyfailure")) {
        if (r[0] == c.row) want = r[1];
      }
    }
    EXPECT_EQ(got.text, want) << c.row;
    EXPECT_EQ(got.code, c.code) << c.row;
  }
}

}  // namespace
}  // namespace net
