/*
 * Issues the authenticated read-only GETs against Graph and turns their answers into values or
 * coded errors. graphGet fetches a token for the Graph scope, sends the request and sorts the
 * status into success, denial, throttling or other; graphSearchMessages and hasSenderHistory build
 * their query URLs on top of it and decode the returned message list. The permDenied flag in the
 * context is shared by all callers: a 401 or 403 logs the missing-permission warning once and sets
 * it, and any 200 clears it so a later denial warns again.
 */
#include "enterprise/mail/graph.h"

#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "enterprise/context.h"
#include "enterprise/siem/tokens.h"
#include "net/http/client.h"
#include "net/url.h"

namespace enterprise {

namespace {

// Mirrors Graph's error body {"error":{"code":…,"message":…}} to fill the code= and msg= parts of
// the error texts.
struct graphErrorResponse {
  struct body {
    std::string Code;
    std::string Message;
    template <class V>
    void describe(V& v) {
      v.field("code", Code);
      v.field("message", Message);
    }
  } Error;
  template <class V>
  void describe(V& v) {
    v.field("error", Error);
  }
};

graphErrorResponse errorOf(const std::string& body) {
  graphErrorResponse e;
  // A body that does not decode strictly, such as an empty or HTML one, leaves both fields empty
  // rather than half filled, so the text reads "code= msg=".
  if (!base::json::decodeStrict(body, e)) e = graphErrorResponse{};
  return e;
}

std::string graphBase(const Context& cx) {
  std::string b = cx.options.microsoft.graphBase;
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

std::string headerOf(const net::ClientResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    // Header names compare case-insensitively; the first match wins, and an absent header gives
    // "", so the text reads "retry-after=".
    if (base::equalFold(k, name)) return v;
  }
  return std::string();
}

}  // namespace

void notePermDenied(Context& cx) {
  permDeniedWarning& flag = cx.permDenied;
  // Held across the check and the log so that several workers denied at once still log the warning
  // a single time.
  base::MutexLock l(flag.mu);
  if (flag.logged) return;
  base::log::print(
      "[graph] WARNING: Mail.Read permission not granted on app registration. Auto-purge disabled. "
      "User-reported "
      "remediation continues to work. To enable: grant Mail.Read (Application) and admin consent "
      "in Azure Portal.");
  flag.logged = true;
}

void clearPermDeniedFlag(Context& cx) {
  permDeniedWarning& flag = cx.permDenied;
  base::MutexLock l(flag.mu);
  flag.logged = false;
}

base::Result<std::string> graphGet(Context& cx, const std::string& url, std::stop_token stop) {
  // A stopping detection task asks nothing more of Graph.
  if (stop.stop_requested()) {
    return base::errorf("graph: request failed: %w",
                        base::Error("context canceled", base::Code::kClientCancelled));
  }
  auto auth = getTokenForScope(cx, cx.options.microsoft.graphScope(), stop);
  if (!auth) return base::errorf("graph: token acquisition failed: %w", auth.error());
  // Parsed only to reject a malformed URL before any request; the request carries the original
  // text.
  if (auto u = net::parseURL(url); !u) return base::errorf("graph: build request: %w", u.error());
  net::ClientRequest req;
  req.method = "GET";
  req.url = url;
  req.setHeader("Authorization", *auth);
  req.setHeader("ConsistencyLevel", "eventual");
  req.setHeader("Accept", "application/json");
  req.timeout = kGraphRequestTimeout;
  req.maxResponseBytes = kGraphResponseLimit;
  req.followRedirects = true;
  req.agent = cx.agentAddress;
  auto resp = net::httpDo(req, stop);
  if (!resp) return base::errorf("graph: request failed: %w", resp.error());
  if (resp->status == 200) {
    // A success shows the permission works again, so the next denial logs the warning anew.
    clearPermDeniedFlag(cx);
    return std::move(resp->body);
  }
  // Both 401 and 403 get kAnswerDenied, which graphFailureReason maps to "graph_403".
  if (resp->status == 401 || resp->status == 403) {
    notePermDenied(cx);
    auto e = errorOf(resp->body);
    return base::Error(
        base::format(
            "graph: 403 forbidden (code=%s msg=%s) \u2014 Mail.Read permission likely missing",
            e.Error.Code, e.Error.Message),
        base::Code::kAnswerDenied);
  }
  if (resp->status == 429) {
    return base::Error(
        base::format("graph: 429 throttled (retry-after=%s)", headerOf(*resp, "Retry-After")),
        base::Code::kAnswerThrottled);
  }
  // Any other status carries no code, so graphFailureReason reports it as "graph_other_error".
  auto e = errorOf(resp->body);
  return base::errorf("graph: HTTP %d (code=%s msg=%s)", resp->status, e.Error.Code,
                      e.Error.Message);
}

base::Result<std::vector<GraphMessage>> graphSearchMessages(Context& cx, const std::string& upn,
                                                            const std::string& phrase,
                                                            std::stop_token stop) {
  // The UPN is path-escaped and the phrase, already quoted by searchPhrase, query-escaped; with
  // $top=10 and nextLink never followed, at most ten messages reach ranking.
  std::string url = base::format(
      "%s/v1.0/users/%s/"
      "messages?$search=%s&$top=10&$select=id,subject,receivedDateTime,internetMessageId,from,"
      "toRecipients",
      graphBase(cx), net::pathEscape(upn), net::queryEscape(phrase));
  auto body = graphGet(cx, url, std::move(stop));
  if (!body) return body.error();
  graphMessagesResponse r;
  if (auto d = base::json::decodeStrict(*body, r); !d)
    return base::errorf("graph: bad search response: %w", d.error());
  return std::move(r.Value);
}

base::Result<bool> hasSenderHistory(Context& cx, const std::string& upn, const std::string& sender,
                                    base::Time before, std::stop_token stop) {
  // Empty inputs are refused before any token or request is spent.
  if (upn.empty() || sender.empty()) return base::Error("hasSenderHistory: empty upn or sender");
  // OData string literals escape a single quote by doubling it: a'b becomes a''b inside the
  // quotes.
  std::string quoted;
  for (char c : sender) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  // "lt" is strict: a message received exactly at `before` does not count as history.
  std::string filter = base::format("from/emailAddress/address eq '%s' and receivedDateTime lt %s",
                                    quoted, base::formatRFC3339(before, true, false));
  // Only whether any message exists matters, so one id is asked for.
  std::string url = base::format("%s/v1.0/users/%s/messages?$filter=%s&$top=1&$select=id",
                                 graphBase(cx), net::pathEscape(upn), net::queryEscape(filter));
  auto body = graphGet(cx, url, std::move(stop));
  if (!body) return body.error();
  graphMessagesResponse r;
  if (auto d = base::json::decodeStrict(*body, r); !d)
    return base::errorf("graph: bad filter response: %w", d.error());
  return !r.Value.empty();
}

std::string_view graphFailureReason(const base::Error& err) {
  // Chosen by error code, not text, so a reworded message keeps its reason.
  if (err.is(base::Code::kAnswerDenied)) return "graph_403";
  if (err.is(base::Code::kAnswerThrottled)) return "graph_throttled";
  return "graph_other_error";
}

}  // namespace enterprise
