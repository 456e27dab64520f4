#include "enterprise/siem/delivery.h"

#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "enterprise/context.h"
#include "enterprise/siem/config.h"
#include "enterprise/siem/events.h"
#include "enterprise/siem/tokens.h"
#include "net/http/client.h"
#include "net/url.h"

namespace enterprise {

namespace {

SIEMSendResult failed(base::Error e, int status = 0, std::string response = {}) {
  SIEMSendResult r;
  r.status = status;
  r.response = std::move(response);
  r.error = std::move(e);
  return r;
}

}  // namespace

SIEMSendResult sendToSIEM(Context& cx, std::string_view body, std::stop_token stop) {
  const SIEMConfig cfg = getSIEMConfig(cx);
  if (cfg.WebhookURL.empty()) return failed(base::Error("no SIEM webhook URL configured"));
  // Parsed once: every rule below reads this one URL.
  const auto webhook = net::parseURL(cfg.WebhookURL);
  if (!webhook) return failed(base::errorf("failed to create request: %w", webhook.error()));

  net::ClientRequest req;
  req.method = "POST";
  req.url = cfg.WebhookURL;
  std::string_view trimmed = base::trimSpace(body);
  if (!trimmed.empty() && trimmed.front() != '[') {
    req.body.reserve(trimmed.size() + 2);
    req.body += '[';
    req.body += trimmed;
    req.body += ']';
  } else {
    req.body = std::string(trimmed);
  }
  // Settings from before the check, or a file edited by hand: a post to
  // this agent's own routes would come back as a new event.
  if (pointsAtThisAgent(cx, *webhook)) return failed(base::Error(std::string(kWebhookIsThisAgent)));
  req.setHeader("Content-Type", "application/json");
  // A static header or a token never travels in the clear to another host.
  if (!credentialsAllowed(cfg, *webhook))
    return failed(base::Error("refusing to send credentials over plain http"));
  auto auth = getAuthorizationHeader(cx, cfg, stop);
  if (!auth) return failed(base::errorf("auth failed: %w", auth.error()));
  if (!auth->empty()) req.setHeader("Authorization", *auth);
  req.timeout = cx.options.siemRequestTimeout;
  req.maxResponseBytes = kSIEMResponseLimit;
  req.followRedirects = true;
  // A redirect, or a name that leads to the agent, ends the post too.
  req.agent = cx.agentAddress;

  auto resp = net::httpDo(req, stop);
  if (!resp) return failed(base::errorf("SIEM request failed: %w", resp.error()));
  SIEMSendResult r;
  r.status = resp->status;
  r.response = std::move(resp->body);
  if (r.status < 200 || r.status > 299) {
    r.error = base::errorf("SIEM returned %d: %s", r.status, r.response);
  }
  return r;
}

SIEMSendResult forwardToSIEM(Context& cx, std::string_view body, std::stop_token stop) {
  if (getSIEMConfig(cx).WebhookURL.empty())
    return failed(base::Error("no SIEM webhook URL configured"));
  return sendToSIEM(cx, eventBodyForSIEM(cx, body), stop);
}

}  // namespace enterprise
