// What a failed transfer reads as: curl's outcomes mapped, in one table, to
// the texts of Go's HTTP client.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace net {

// One failed transfer, as curl reports it.
struct TransportFailure {
  int curlCode = 0;          // CURLcode
  int osErrno = 0;           // CURLINFO_OS_ERRNO: the error of the last connect
  std::string curlText;      // curl's error buffer (or its code's text)
  bool inBody = false;       // the final answer's header had arrived
  std::string dialAddr;      // "ip:port" dialled (or "host:port" before resolving)
  std::string localAddr;     // "ip:port" of our end, when connected
  std::string host;          // the URL's host name, for a failed lookup
  std::string lastLocation;  // the Location of the last redirect answer
  int maxRedirects = 10;
  // The first bytes of the answer as they arrived, where they could be
  // seen: curl keeps a status or header line it refuses to itself. `notHTTP`
  // when the answer did not begin with a status line at all.
  std::string rawHead;
  bool rawHeadEnded = false;  // the connection ended after rawHead
  bool notHTTP = false;
  std::string method;  // of the request, for what its answer may carry
};

struct TransportCause {
  std::string text;                     // Go's cause, without the method and URL
  base::Code code = base::Code::kNone;  // one of the kClient conditions
  // A failed lookup or redirect names the URL itself (Go's url.Error); a
  // redirect loop names the last Location in place of the request URL.
  bool namesLocation = false;
};

TransportCause describeTransportFailure(const TransportFailure& f);

// What Go's client finds wrong in the head of an answer (its status line,
// header lines and length): the cause as Go gives it, such as `net/http:
// HTTP/1.x transport connection broken: malformed HTTP response "garbage"`,
// or nullopt where Go finds nothing wrong in the lines that are there.
// `ended`: the connection ended after `head`, so a last line without a line
// end counts as a line.
std::optional<std::string> goAnswerHeadError(std::string_view head, bool ended,
                                             std::string_view method);

}  // namespace net
