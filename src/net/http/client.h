// Outgoing HTTP over libcurl: one call per request, a total time-out, a
// capped response body, no proxy for loopback addresses, redirects only
// when the caller asks for them, and never to this agent when the caller
// names it.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "net/agent_address.h"
#include "net/url.h"

namespace net {

// httpDo fails with base::Code::kClientTimeout, kClientTransport,
// kClientBadRequest or kClientCancelled.

struct ClientRequest {
  std::string method = "GET";
  std::string url;                                           // http or https only
  std::vector<std::pair<std::string, std::string>> headers;  // in order, sent as given
  std::string body;  // sent when not empty, or always for POST, PUT and PATCH
  // The whole exchange: connecting, sending, the answer's header and body;
  // zero or less is no limit (as Go's Client.Timeout).
  base::Duration timeout = base::Duration(15'000'000'000);
  // At most this many body bytes are kept; the rest is not read.
  uint64_t maxResponseBytes = 1 << 20;
  bool followRedirects = false;
  int maxRedirects = 10;
  // This agent's listener: nothing is sent to it. A redirect whose
  // Location reaches it (by the rule of net/agent_address.h) ends the
  // exchange before it is followed, `Post "LOCATION": redirect to this
  // agent refused`; a connection to one of its addresses, whatever name
  // led there, is never made: `Post "URL": dial tcp ADDR: refusing to
  // connect to this agent`. Both kClientBadRequest.
  std::optional<AgentAddress> agent;

  void setHeader(std::string_view name, std::string_view value);
  // An HTML form: the encoded values (keys ascending) as the body and the
  // Content-Type "application/x-www-form-urlencoded".
  void setForm(const Values& form);
};

struct ClientResponse {
  int status = 0;
  // The answer's header lines in order (of the last answer, after
  // redirects); names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;        // at most maxResponseBytes
  bool truncated = false;  // the body had more than maxResponseBytes
  // Set when the answer's header arrived but its body could not be read to
  // the end (a broken connection, the time-out): `body` holds what was read.
  std::optional<base::Error> bodyError;
  std::string effectiveURL;  // after redirects

  // The first header of this name (ASCII case-insensitive), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

// Sends one request and reads its answer. Any HTTP status is a result; an
// error means no complete answer header was received (a failure after it
// is the response's bodyError). Error texts name the method and URL as
// Go's client does: `Post "https://x/": <cause>`. Once `stop` is requested
// the exchange ends at once (its connection is shut down) with
// kClientCancelled, `Get "url": context canceled` as Go words a cancelled
// request; a request whose stop was requested before it began sends
// nothing.
base::Result<ClientResponse> httpDo(const ClientRequest& req, std::stop_token stop);

// True for "localhost" and addresses in 127.0.0.0/8 and ::1 (ASCII case-
// insensitive, brackets allowed): hosts that never go through a proxy.
bool isLoopbackHost(std::string_view host);

}  // namespace net
