// The loopback guard: a local agent answers only requests that name it by
// an IP literal or "localhost" and that come from no web page's origin.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace net {

// A Host that is an IP literal or "localhost" (any letter case), with or
// without a port.
bool hostHeaderAllowed(std::string_view host);
// An Origin of a browser extension (chrome-extension://, extension://,
// moz-extension://, safari-web-extension://).
bool originAllowed(std::string_view origin);

// The guard's verdict on one request: `host` is the request's one host
// (nullopt when it names none or more than one); `origins` holds every
// Origin line.
bool guardRefuses(std::optional<std::string_view> host,
                  const std::vector<std::string_view>& origins);

}  // namespace net
