// The enterprise routes other than the SIEM ones: "/health",
// "/agent/identity" and "/config/webmail".
#pragma once

#include "base/json/bind.h"
#include "net/http/server.h"
#include "records/policy_holder.h"

namespace enterprise {

class Context;

// GET: {"status":"ok","version":"4.9.0"}; other methods 405 "GET only".
void handleHealth(net::Request& r, net::Response& w);
// GET: the identity; POST: the extension's push; others 405 "GET or POST
// only".
void handleIdentity(Context& cx, net::Request& r, net::Response& w);
void handleIdentityGet(Context& cx, net::Request& r, net::Response& w);
// A push that does not decode answers 400 "bad json" and changes nothing.
void handleIdentityPost(Context& cx, net::Request& r, net::Response& w);
// GET: the webmail domains, safe-links switch and version of the policy in
// `pol`, not to be cached; other methods 405 "GET only".
void handleConfigWebmail(const records::policyHolder& pol, net::Request& r, net::Response& w);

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
