// What a failed transfer reads as: curl's outcomes mapped, in one table, to
// the texts of Go's HTTP client.
#pragma once

#include <string>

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
};

struct TransportCause {
  std::string text;  // Go's cause, without the method and URL
  int code = 0;      // a ClientError
  // A failed lookup or redirect names the URL itself (Go's url.Error); a
  // redirect loop names the last Location in place of the request URL.
  bool namesLocation = false;
};

TransportCause describeTransportFailure(const TransportFailure& f);

}  // namespace net
