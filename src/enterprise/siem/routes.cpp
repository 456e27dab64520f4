/*
 * Serves the three SIEM routes: reading and saving the settings, sending a test event, and
 * forwarding client events. SIEMRoutes hands out handlers that hold the context and the queue by
 * reference, so both must outlive them. An event passes the category filter, is rewritten by
 * eventBodyForSIEM and sent once. If the send fails, that rewritten body is queued for the
 * flusher. Once a body has been read and the event forwarded, queued or refused, it goes on to the
 * detection task.
 */
#include "enterprise/siem/routes.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/json/bind.h"
#include "base/log.h"
#include "enterprise/context.h"
#include "enterprise/routes.h"
#include "enterprise/siem/config.h"
#include "enterprise/siem/delivery.h"
#include "enterprise/siem/events.h"
#include "enterprise/siem/filter.h"
#include "enterprise/siem/queue.h"
#include "enterprise/siem/tokens.h"
#include "net/url_redaction.h"

namespace enterprise {

namespace {

using base::json::Value;

// The "/siem/config" GET answer, in field order; never a secret.
struct SIEMConfigResponse {
  std::string WebhookURL;
  bool HasAuth = false;
  std::string AuthMode;
  // An empty optional means no category list, which the filter takes as forwarding every event; it
  // is written as the "events" field apart from an empty list.
  std::optional<std::vector<std::string>> Events;

  template <class V>
  void describe(V& v) {
    v.field("webhookUrl", WebhookURL);
    v.field("hasAuth", HasAuth);
    v.field("authMode", AuthMode);
    v.field("events", Events);
  }
};

// The status is 200 unless given. The object's members are written in the order listed.
void writeObject(net::Response& w, Value::Object members, int status = 200) {
  net::writeJSON(w, Value(std::move(members)), status);
}

}  // namespace

requestHandler SIEMRoutes::configHandler() const {
  // Captures the context by reference and copies the callback, so a later change to
  // afterNewSettings does not reach handlers already made.
  return [&cx = cx, afterNewSettings = afterNewSettings](net::Request& r, net::Response& w,
                                                         std::stop_token) {
    handleSIEMConfig(cx, r, w, afterNewSettings);
  };
}

requestHandler SIEMRoutes::testHandler() const {
  return [&cx = cx](net::Request& r, net::Response& w, std::stop_token stop) {
    handleSIEMTest(cx, r, w, std::move(stop));
  };
}

requestHandler SIEMRoutes::eventHandler() const {
  // The queue is shared by reference with the flusher and with every request; detect is copied.
  return [&cx = cx, &queue = queue, detect = detect](net::Request& r, net::Response& w,
                                                     std::stop_token stop) {
    handleSIEMEvent(cx, r, w, queue, detect, std::move(stop));
  };
}

void handleSIEMConfig(Context& cx, net::Request& r, net::Response& w,
                      const std::function<void()>& afterNewSettings) {
  if (r.method() == "GET") return handleSIEMConfigGet(cx, r, w);
  if (r.method() == "POST") return handleSIEMConfigPost(cx, r, w, afterNewSettings);
  // Any method other than GET or POST gets a 405.
  net::httpError(w, "GET or POST only", 405);
}

void handleSIEMConfigGet(Context& cx, net::Request&, net::Response& w) {
  SIEMConfig c = getSIEMConfig(cx);
  // Only hasAuth and authMode are reported, derived from the settings, so no credential leaves
  // through this answer.
  SIEMConfigResponse answer{c.WebhookURL, hasAuth(c), authMode(c), c.Events};
  net::writeJSON(w, std::string_view(base::json::encode(answer)));
}

void handleSIEMConfigPost(Context& cx, net::Request& r, net::Response& w,
                          const std::function<void()>& afterNewSettings) {
  SIEMConfig posted;
  if (!readJSONBody(r, w, posted)) return;
  // Only the URL is checked here; applyPostedSIEMConfig does the other checks, and its message
  // comes back with a 400.
  if (posted.WebhookURL.empty()) return net::httpError(w, "webhookUrl is required", 400);
  auto now = applyPostedSIEMConfig(cx, posted);
  if (!now) return net::httpError(w, now.error().message(), 400);

  // Tokens taken under the old settings are dropped and afterNewSettings runs before the save. A
  // failed save, answered 500, still comes after both.
  clearAllTokenCaches(cx);
  if (afterNewSettings) afterNewSettings();
  if (auto saved = saveSIEMConfig(cx); !saved) {
    return net::httpError(w, base::format("failed to save config: %v", saved.error()), 500);
  }
  // Neither a password nor a secret parameter of the URL reaches the log.
  base::log::printf("[siem] config saved: url=%s events=%v authMode=%s",
                    net::redactURL(now->WebhookURL),
                    now->Events.value_or(std::vector<std::string>{}), authMode(*now));
  writeObject(w, {{"status", "ok"}});
}

void handleSIEMTest(Context& cx, net::Request& r, net::Response& w, std::stop_token stop) {
  if (r.method() != "POST") return net::httpError(w, "POST only", 405);
  auto body = r.readBodyPrefix(kSIEMEventBodyLimit);
  if (!body) return net::httpError(w, "failed to read body", 400);
  SIEMSendResult res = forwardToSIEM(cx, *body, std::move(stop));
  // When the send result holds an error, the answer is 502 with the error text, the SIEM's
  // response text and its status code.
  if (!res.error) {
    base::log::printf("[siem] test event failed: %v", res.error.error());
    return writeObject(w,
                       {{"message", res.error.error().message()},
                        {"response", res.response},
                        {"status", "error"},
                        {"statusCode", Value::number(static_cast<int64_t>(res.status))}},
                       502);
  }
  base::log::printf("[siem] test event delivered: %d", res.status);
  writeObject(w,
              {{"status", "ok"}, {"statusCode", Value::number(static_cast<int64_t>(res.status))}});
}

void handleSIEMEvent(Context& cx, net::Request& r, net::Response& w, SIEMQueue& queue,
                     const emailDetectionTask& detect, std::stop_token stop) {
  if (r.method() != "POST") return net::httpError(w, "POST only", 405);
  // An event is never cut: a cut one would reach the SIEM broken.
  auto body = r.readBody(kSIEMEventBodyLimit);
  if (!body) {
    if (body.error().is(base::Code::kBodyTooLarge))
      return net::httpError(w, "event too large", 413);
    return net::httpError(w, "failed to read body", 400);
  }
  // A filtered-out event is answered "skipped" and never reaches the detection task.
  if (!shouldForwardEvent(cx, *body)) {
    return writeObject(w,
                       {{"reason", "event type not in configured filter"}, {"status", "skipped"}});
  }
  // The queue keeps this rewritten form, so a retry sends exactly what failed now.
  const std::string out = eventBodyForSIEM(cx, *body);
  SIEMSendResult res = sendToSIEM(cx, out, std::move(stop));
  if (res.error) {
    writeObject(w, {{"status", "ok"}});
  } else {
    const base::Error& sendErr = res.error.error();
    base::log::printf("[siem] event delivery failed (queuing for retry): %v", sendErr);
    // Queueing counts as a handled event: the client gets "queued" with the send error, not an
    // error status.
    if (auto queued = queue.enqueue(out); queued) {
      writeObject(w, {{"message", sendErr.message()}, {"status", "queued"}});
    } else {
      base::log::printf("[siem] failed to queue event: %v", queued.error());
      // Neither delivered nor kept: the sender has to know.
      writeObject(w,
                  {{"message", base::format("%v; failed to queue event: %s", sendErr,
                                            queueFailureText(queued.error()))},
                   {"status", "error"}},
                  503);
    }
  }
  // Runs after the answer is written, on the original body, whether the event was sent, queued or
  // neither.
  if (detect) detect(std::move(*body));
}

}  // namespace enterprise
