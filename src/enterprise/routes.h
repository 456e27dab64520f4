// The enterprise routes other than the SIEM ones: "/health",
// "/agent/identity" and "/config/webmail".
#pragma once

#include "base/json/bind.h"
#include "net/http/server.h"

namespace enterprise {

// GET: {"status":"ok","version":"4.9.0"}; other methods 405 "GET only".
void handleHealth(net::Request& r, net::Response& w);
// GET: the identity; POST: the extension's push; others 405 "GET or POST
// only".
void handleIdentity(net::Request& r, net::Response& w);
void handleIdentityGet(net::Request& r, net::Response& w);
// A push that does not decode answers 400 "bad json" and changes nothing.
void handleIdentityPost(net::Request& r, net::Response& w);
// GET: the policy's webmail domains, safe-links switch and version, not to
// be cached; other methods 405 "GET only".
void handleConfigWebmail(net::Request& r, net::Response& w);

// Decodes the first JSON value of the request body into `out` (what follows
// it is not read); false, after answering 400 "bad json", when the body
// cannot be read or does not decode.
template <class T>
bool readJSONBody(net::Request& r, net::Response& w, T& out) {
  bool ok = false;
  if (auto body = r.readBody()) {
    auto v = base::json::parseFirst(*body);
    ok = v && base::json::decodeStrict(*v, out);
  }
  if (!ok) net::httpError(w, "bad json", 400);
  return ok;
}

}  // namespace enterprise
