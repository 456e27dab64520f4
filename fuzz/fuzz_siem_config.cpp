// The "/siem/config" settings body: decoded as the route decodes it (the
// first JSON value, bound strictly), then validated and applied onto empty
// settings; what is in force afterwards must be what the checks allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/bind.h"
#include "enterprise/context.h"
#include "enterprise/options.h"
#include "enterprise/siem/config.h"
#include "net/url.h"
#include "platform/env.h"
#include "records/policy_holder.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Every run starts from no settings, so that a finding replays alone.
  static const records::policyHolder pol{base::systemClock()};
  enterprise::Options o;
  o.listenAddress = "127.0.0.1:8787";
  enterprise::Context cx(platform::systemEnv(), o, pol);
  auto v = base::json::parseFirst(text);
  if (!v.ok()) return 0;
  enterprise::SIEMConfig posted;
  if (!base::json::decodeStrict(*v, posted).ok()) return 0;
  (void)enterprise::isValidTenantID(posted.OAuth2TenantID);
  if (posted.WebhookURL.empty()) return 0;  // the route's 400 "webhookUrl is required"
  auto now = enterprise::applyPostedSIEMConfig(cx, posted);
  const enterprise::SIEMConfig inForce = enterprise::getSIEMConfig(cx);
  if (!now.ok()) {
    // Refused: nothing changed.
    require(inForce.WebhookURL.empty() && !inForce.Events);
    return 0;
  }
  require(inForce.WebhookURL == posted.WebhookURL);
  // A webhook that passed has a host and an http or https scheme.
  auto u = net::parseURL(inForce.WebhookURL);
  require(u.ok() && !u->host.empty() && (u->scheme == "http" || u->scheme == "https"));
  require(enterprise::isWebhookURL(*u));
  require(enterprise::credentialsAllowed(inForce, *u));
  require(!enterprise::pointsAtThisAgent(cx, *u));
  require(inForce.OAuth2TenantID.empty() || enterprise::isValidTenantID(inForce.OAuth2TenantID));
  (void)u->redacted();
  (void)enterprise::authMode(inForce);
  (void)enterprise::hasAuth(inForce);
  (void)base::json::encode(inForce);
  return 0;
}
