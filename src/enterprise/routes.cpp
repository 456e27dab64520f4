/*
 * HTTP handlers for the health, identity and webmail-settings routes. Each route checks the method
 * first and answers 405 otherwise, then writes a JSON answer. The identity route sends GET and
 * POST to separate handlers. The POST decodes the body through readJSONBody, hands it to
 * applyIdentityPush and logs the principal name that call returns. The webmail route takes one
 * policy snapshot from the holder and copies three of its fields into the answer.
 */
#include "enterprise/routes.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/bind.h"
#include "base/log.h"
#include "enterprise/context.h"
#include "enterprise/identity/identity.h"
#include "enterprise/identity/push.h"
#include "enterprise/version.h"

namespace enterprise {

namespace {

// The "/config/webmail" answer, keys in ascending order.
struct webmailAnswer {
  // Kept optional so that a policy with no list stays distinct from one with an empty list.
  std::optional<std::vector<std::string>> Domains;
  bool SafelinksDetectionEnabled = false;
  int64_t Version = 0;

  template <class V>
  void describe(V& v) {
    v.field("domains", Domains);
    v.field("safelinks_detection_enabled", SafelinksDetectionEnabled);
    v.field("version", Version);
  }
};

void writeStatusOK(net::Response& w) { net::writeJSON(w, std::string_view(R"({"status":"ok"})")); }

}  // namespace

void handleHealth(net::Request& r, net::Response& w) {
  if (r.method() != "GET") return net::httpError(w, "GET only", 405);
  std::map<std::string, std::string> answer{{"status", "ok"},
                                            {"version", std::string(kAgentVersion)}};
  net::writeJSON(w, std::string_view(base::json::encode(answer)));
}

void handleIdentity(Context& cx, net::Request& r, net::Response& w) {
  if (r.method() == "GET") return handleIdentityGet(cx, r, w);
  if (r.method() == "POST") return handleIdentityPost(cx, r, w);
  net::httpError(w, "GET or POST only", 405);
}

void handleIdentityGet(Context& cx, net::Request&, net::Response& w) {
  net::writeJSON(w, std::string_view(base::json::encode(getIdentity(cx))));
}

void handleIdentityPost(Context& cx, net::Request& r, net::Response& w) {
  identityPush push;
  if (!readJSONBody(r, w, push)) return;
  // The log line shows the principal name applyIdentityPush returns, which may differ from the
  // pushed value.
  std::string accepted = applyIdentityPush(cx, push);
  // A push with an empty PushSource is logged as "piggyback".
  base::log::printf("[identity] override applied: displayName=%q upn=%q pushSource=%s",
                    push.DisplayName, accepted,
                    push.PushSource.empty() ? std::string("piggyback") : push.PushSource);
  writeStatusOK(w);
}

void handleConfigWebmail(const records::policyHolder& pol, net::Request& r, net::Response& w) {
  if (r.method() != "GET") return net::httpError(w, "GET only", 405);
  // All three fields are read from this one snapshot, so they come from the same policy even if
  // the holder is replaced during the request.
  std::shared_ptr<const records::Policy> p = pol.get();
  webmailAnswer answer;
  answer.Domains = p->WebmailDomains;
  answer.SafelinksDetectionEnabled = p->SafelinksDetectionEnabled;
  answer.Version = p->Version;
  // no-store keeps clients from reusing an answer after the policy changes.
  w.setHeader("Cache-Control", "no-store");
  net::writeJSON(w, std::string_view(base::json::encode(answer)));
}

}  // namespace enterprise
