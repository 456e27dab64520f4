/*
 * Answers the health route with the body "ok", whatever the request.
 */
#include "agent/health_route.h"

namespace agent {

void healthHandler(net::Request&, net::Response& w) { w.write("ok"); }

}  // namespace agent
