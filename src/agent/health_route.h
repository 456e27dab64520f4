// The route "/healthz".
#pragma once

#include "net/http/server.h"

namespace agent {

// "/healthz": 200 "ok" to any method.
void healthHandler(net::Request& r, net::Response& w);

}  // namespace agent
