#include "net/http/transport_errors.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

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
    base::Code code;
  } cases[] = {
      {"name resolution", "failure",
       failure(CURLE_COULDNT_RESOLVE_HOST, 0, "Could not resolve host: nosuch.invalid", false, "",
               "nosuch.invalid"),
       base::Code::kClientTransport},
      {"unknown authority", "failure",
       failure(CURLE_PEER_FAILED_VERIFICATION, 0,
               "SSL certificate problem: self-signed certificate in certificate chain"),
       base::Code::kClientTransport},
      {"unknown authority", "failure",
       failure(CURLE_PEER_FAILED_VERIFICATION, 0,
               "SSL certificate problem: unable to get local issuer certificate"),
       base::Code::kClientTransport},
      {"connection refused", "failure",
       failure(CURLE_COULDNT_CONNECT, ECONNREFUSED, "Failed to connect", false, "127.0.0.1:1"),
       base::Code::kClientTransport},
      {"awaiting headers", "failure", failure(CURLE_OPERATION_TIMEDOUT, 0, "Operation timed out"),
       base::Code::kClientTimeout},
      {"body time-out", "bodyfailure",
       failure(CURLE_OPERATION_TIMEDOUT, 0, "Operation timed out", true),
       base::Code::kClientTimeout},
      {"body cut by close", "bodyfailure",
       failure(CURLE_PARTIAL_FILE, 0, "transfer closed with 7 bytes remaining to read", true),
       base::Code::kClientTransport},
      {"closed before answer", "failure", failure(CURLE_GOT_NOTHING, 0, "Empty reply from server"),
       base::Code::kClientTransport},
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

// The head check judges only what is there: a head still arriving (or
// cut at the look-limit) is never refused for what it lacks, and an answer
// to HEAD carries no length to check. The texts of what it refuses are
// the Go rows of client_test's MalformedAnswers.
TEST(GoAnswerHeadError, JudgesOnlyWhatIsThere) {
  struct Case {
    const char* head;
    bool ended;
    const char* method;
    std::optional<std::string> want;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-", false, "POST", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-", true, "POST",
       "net/http: HTTP/1.x transport connection broken: malformed MIME header: missing colon: "
       "\"Content-\""},
      {"HTTP/1.1 200 OK\r\nX: y\r\n", false, "POST", std::nullopt},
      {"HTTP/1.1 200 OK\r\nX: y\r\n", true, "POST",
       "net/http: HTTP/1.x transport connection broken: unexpected EOF"},
      {"garbage", false, "POST", std::nullopt},
      {"garbage", true, "POST",
       "net/http: HTTP/1.x transport connection broken: malformed HTTP response \"garbage\""},
      {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", false, "HEAD", std::nullopt},
      {"HTTP/1.1 204 No Content\r\nContent-Length: abc\r\n\r\n", false, "POST", std::nullopt},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", false, "POST", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length:  2 \r\n\r\n", false, "POST",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(goAnswerHeadError(c.head, c.ended, c.method), c.want) << c.head;
  }
}

}  // namespace
}  // namespace net
