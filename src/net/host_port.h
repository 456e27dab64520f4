// "host:port" addresses with the rules of Go's net package: the split, the
// port number or service name, and the error texts of net.AddrError.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace net {

struct HostPort {
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;  // as written (a number, a service name or empty)
};

// Go's net.SplitHostPort: `address [::1: missing ']' in address` and the
// like.
base::Result<HostPort> splitHostPort(std::string_view hostport);

// Go's LookupPort for TCP: a decimal number (a sign allowed, empty is 0) or
// a service name, matched without letter case in the system's services file
// and in Go's own small table. "address 99999: invalid port", "address
// tcp/foo: unknown port".
base::Result<int> lookupPort(std::string_view service);

}  // namespace net
