/*
 * Handles a detection event posted as JSON. When the event is a BLOCK or WARN from an email link,
 * it resolves the user, checks the speculative budget, finds the message that carried the link and
 * reports an auto-purge event to the SIEM. processEmailOriginatedDetection parses the body and
 * hands it to a detectionTask, whose steps run in a fixed order. Any step can end the task by
 * sending an auto_purge_skipped event with a reason. Both event kinds are encoded, enriched,
 * filtered and sent, and are queued when the send fails. The stop token ends a task between steps
 * without sending anything more.
 */
#include "enterprise/mail/detection.h"

#include <map>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "enterprise/context.h"
#include "enterprise/identity/identity.h"
#include "enterprise/identity/upn_waterfall.h"
#include "enterprise/mail/budget.h"
#include "enterprise/mail/graph.h"
#include "enterprise/siem/delivery.h"
#include "enterprise/siem/events.h"
#include "enterprise/siem/filter.h"
#include "enterprise/siem/queue.h"
#include "enterprise/version.h"
#include "net/url_redaction.h"
#include "records/policy.h"

namespace enterprise {

namespace {

using base::json::Value;

// This limit counts bytes, not characters, of skipDetail, and is applied before the UTF-8 repair.
constexpr size_t kSkipDetailLimit = 256;
// The sender-history search starts this far before now.
constexpr base::Duration kSenderHistoryAge = base::kHour * 72;

// The member `key` of an object (the last of duplicates), or nullptr.
const Value* member(const Value& o, std::string_view key) {
  // A linear scan that keeps the latest match, so a duplicated key yields its last value.
  const Value* found = nullptr;
  for (const auto& m : o.object()) {
    if (m.first == key) found = &m.second;
  }
  return found;
}
std::string textOf(const Value& o, std::string_view key) {
  const Value* v = member(o, key);
  // A member of another type reads as empty, as if it were absent.
  return v != nullptr && v->isString() ? std::string(v->text()) : std::string();
}
bool flagOf(const Value& o, std::string_view key) {
  const Value* v = member(o, key);
  return v != nullptr && v->isBool() && v->boolValue();
}
Value numberOf(const Value& o, std::string_view key) {
  const Value* v = member(o, key);
  // A missing or non-numeric member becomes the number 0, so the event always carries a number.
  return v != nullptr && v->isNumber() ? *v : Value::number(int64_t{0});
}

Value objectOf(std::map<std::string, Value> members) {
  Value::Object o;
  // The map orders members by key, so built events list their keys alphabetically.
  for (auto& [k, v] : members) o.emplace_back(k, std::move(v));
  return Value(std::move(o));
}

std::string nowUTC(const Context& cx) { return base::formatRFC3339(cx.clock().now(), true, true); }

bool isSpeculative(const Value& ev) {
  // Both conditions are needed: a chainSpeculative flag with another seed source is not
  // speculative.
  return flagOf(ev, "chainSpeculative") && textOf(ev, "chainSeedSource") == "external_origin";
}

// Encodes, enriches and sends `event`; queued when the send fails. A
// stopped task sends nothing.
void sendEvent(Context& cx, const Value& event, std::string_view failedFormat, bool logFiltered,
               SIEMQueue& queue, const std::stop_token& stop) {
  if (stop.stop_requested()) return;
  std::string raw = base::json::write(event);
  auto enriched = enrichEvent(cx, raw);
  // When enrichment fails, the event is sent as written.
  std::string out = enriched ? std::move(*enriched) : raw;
  // A filtered event is dropped, not queued.
  if (!shouldForwardEvent(cx, out)) {
    if (logFiltered)
      base::log::print("[autopurge] event filtered out by SIEM config \u2014 skipping");
    return;
  }
  SIEMSendResult r = sendToSIEM(cx, out, stop);
  // r.error is a result that tests false when the send failed. In that case the enriched text is
  // queued for a later attempt.
  if (!r.error) {
    base::log::printf(failedFormat, r.error.error());
    (void)queue.enqueue(out);
    return;
  }
  // With logFiltered false, neither the filtering nor the delivery is logged.
  if (logFiltered) base::log::printf("[autopurge] event delivered: %s", textOf(event, "event"));
}

}  // namespace

std::pair<bool, std::string> isNonPurgeableURL(std::string_view url) {
  // An empty URL is not treated as non-purgeable, so an event without a clicked link still reaches
  // the search.
  if (url.empty()) return {false, ""};
  static const std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"file://", "file"},
      {"data:", "data"},
      {"javascript:", "javascript"},
      {"about:", "about"},
      {"chrome-extension://", "chrome-extension"},
      {"chrome://", "chrome-internal"},
      {"edge://", "edge-internal"},
      {"view-source:", "view-source"},
  };
  // Matching on the lower-cased URL makes schemes case-insensitive: "JavaScript:void(0)" gives
  // {true, "javascript"}.
  std::string lower = base::toLower(url);
  for (const auto& [prefix, label] : kPrefixes) {
    if (lower.starts_with(prefix)) return {true, std::string(label)};
  }
  return {false, ""};
}

std::string classifySender(Context& cx, const std::string& upn, const std::string& sender,
                           std::stop_token stop) {
  std::string domain = domainFromAddress(sender);
  // A sender with no domain part cannot be placed.
  if (domain.empty()) return "unknown_external";
  // A sender in the user's own domain is internal without any lookup; the tenant domains below are
  // compared ignoring case.
  if (domain == domainFromAddress(upn)) return "internal";
  auto p = cx.pol.get();
  for (const auto& d : p->TenantDomains) {
    if (base::equalFold(d, domain)) return "internal";
  }
  auto known = hasSenderHistory(cx, upn, sender, cx.clock().now().add(-kSenderHistoryAge), stop);
  if (!known) {
    // A failure caused by stopping is not logged.
    if (stop.stop_requested()) return "unknown_external";
    base::log::printf(
        "[autopurge] sender history check failed: %s \u2014 defaulting to unknown_external",
        net::redactURLsInText(known.error().message()));
    return "unknown_external";
  }
  return *known ? "known_external" : "unknown_external";
}

Value buildAutoPurgeEvent(const Context& cx, const Value& posted, const SearchResult& found,
                          const std::string& senderKind) {
  const base::Time now = cx.clock().now();
  const GraphMessage& m = found.Message;
  // The first To recipient with an address, or else the identity's UPN.
  std::string recipient = !m.ToRecipients.empty() && !m.ToRecipients[0].EmailAddress.Address.empty()
                              ? m.ToRecipients[0].EmailAddress.Address
                              : getIdentity(cx).UserPrincipalName;
  const Value* tags = member(posted, "tags");
  // An internal sender turns the event into internal_ato_alert. Any decision other than WARN is
  // reported with triggerLevel BLOCK. triggerPath reads only chainSeedSource, not
  // chainSpeculative.
  std::map<std::string, Value> e{
      {"eventType", "phishing_report"},
      {"event", senderKind == "internal" ? "internal_ato_alert" : "auto_purge"},
      {"reportSource", "auto"},
      {"searchStrategy", found.Strategy},
      {"timestampUtc", base::formatRFC3339(now, true, true)},
      {"timestampLocal", base::formatRFC3339(now, false, true)},
      {"timezone", ""},
      {"source", "Pelagrin"},
      {"version", std::string(kAgentVersion)},
      {"url", textOf(posted, "url")},
      {"domain", textOf(posted, "domain")},
      {"decision", "BLOCK"},
      {"triggerLevel", textOf(posted, "decision") == "WARN" ? "WARN" : "BLOCK"},
      {"triggerPath",
       textOf(posted, "chainSeedSource") == "external_origin" ? "speculative" : "verified"},
      {"score", numberOf(posted, "score")},
      {"phishProbability", numberOf(posted, "phishProbability")},
      {"heur", numberOf(posted, "heur")},
      {"tags", tags != nullptr && tags->isArray() ? *tags : Value(Value::Array{})},
      {"userReported", false},
      {"emailContext", objectOf({{"sender", m.From.EmailAddress.Address},
                                 {"subject", m.Subject},
                                 {"date", m.ReceivedDateTime},
                                 {"recipient", recipient},
                                 {"senderType", senderKind},
                                 {"internetMessageId", m.InternetMessageID}})},
      {"senderClassification",
       objectOf({{"type", senderKind},
                 {"note", base::format("auto-classified: search_strategy=%s", found.Strategy)}})},
  };
  // These two are copied as posted, of whatever type, and only when present.
  for (const char* key : {"emailOrigin", "redirectChain"}) {
    if (const Value* v = member(posted, key)) e[key] = *v;
  }
  return objectOf(std::move(e));
}

Value buildAutoPurgeSkipped(const Context& cx, const Value& posted, const std::string& reason,
                            const std::string& detail) {
  const Value* original = member(posted, "timestampUtc");
  // The posted decision time is kept next to the skip's own time, or a default Value when absent.
  // skipDetail is cut to 256 bytes before repairUTF8, so a cut inside a multi-byte character is
  // repaired; a 300-byte detail keeps its first 256 bytes.
  std::map<std::string, Value> e{
      {"eventType", "phishing_telemetry"},
      {"event", "auto_purge_skipped"},
      {"timestampUtc", nowUTC(cx)},
      {"skipReason", reason},
      {"skipDetail", base::repairUTF8(detail.substr(0, kSkipDetailLimit))},
      {"originalDecisionTimeUtc", original != nullptr ? *original : Value()},
      {"source", "Pelagrin"},
  };
  // Context fields are copied only when the posted event has them, so absent keys stay absent.
  for (const char* key :
       {"decision", "url", "domain", "emailOrigin", "chainSeedSource", "chainSpeculative"}) {
    if (const Value* v = member(posted, key)) e[key] = *v;
  }
  return objectOf(std::move(e));
}

void emitAutoPurgeEvent(Context& cx, const Value& event, SIEMQueue& queue, std::stop_token stop) {
  // logFiltered is true here, so filtering and delivery are logged too.
  sendEvent(cx, event, "[autopurge] event delivery failed (queuing): %v", true, queue, stop);
}

void emitAutoPurgeSkipped(Context& cx, const Value& posted, const std::string& reason,
                          const std::string& detail, SIEMQueue& queue, std::stop_token stop) {
  // This follows the same path as sendEvent, except that a filtered skip is dropped silently and a
  // success logs the reason.
  if (stop.stop_requested()) return;
  Value event = buildAutoPurgeSkipped(cx, posted, reason, detail);
  std::string raw = base::json::write(event);
  auto enriched = enrichEvent(cx, raw);
  std::string out = enriched ? std::move(*enriched) : raw;
  if (!shouldForwardEvent(cx, out)) return;
  SIEMSendResult r = sendToSIEM(cx, out, stop);
  if (!r.error) {
    base::log::printf("[autopurge] skip event delivery failed (queuing): %v", r.error.error());
    (void)queue.enqueue(out);
    return;
  }
  // The logged detail is read back from the built event, so it is the truncated, repaired text.
  base::log::printf("[autopurge] skipped: reason=%s detail=%s", reason,
                    textOf(event, "skipDetail"));
}

namespace {

// One detection task: the posted event and the steps that take it from the
// click to the message. A step that ends the task returns false, having
// sent the skipped event with its reason (or nothing, for an event that is
// no detection).
class detectionTask {
 public:
  // The stop token is moved in, so one token governs every step, search and send of the task.
  detectionTask(Context& cx, Value ev, SIEMQueue& queue, std::stop_token stop)
      : cx_(cx), ev_(std::move(ev)), queue_(queue), stop_(std::move(stop)) {}

  void run() {
    const std::string decision = textOf(ev_, "decision");
    // Other decisions end the task without any skipped event.
    if (decision != "BLOCK" && decision != "WARN") return;
    // The origin is checked before the UPN, so events that did not come from email never start the
    // waterfall.
    if (!originAllowsSearch()) return;
    if (!resolveUserPrincipalName()) return;
    // Only speculative chains are budgeted. The check spends nothing; the unit is spent after the
    // search.
    if (speculative_ && !withinSpeculativeBudget()) return;
    readClickedLinks();
    readClickTime();
    base::log::printf(
        "[autopurge] processing email-originated %s: upn=%s wrapped=%s unwrapped=%s chain=%d "
        "hops clickedAt=%s",
        decision, upn_, net::redactURL(wrapped_), net::redactURL(unwrapped_), chain_.size(),
        base::formatRFC3339(clickedAt_, true, false));
    // The scheme check comes after the log line, so even a non-purgeable link is logged, redacted.
    if (!searchableScheme()) return;
    searchAndReport();
  }

 private:
  // Returns false so that a step can end itself with return skip(...).
  bool skip(const std::string& reason, const std::string& detail) {
    emitAutoPurgeSkipped(cx_, ev_, reason, detail, queue_, stop_);
    return false;
  }

  // The pool is stopping: the task ends where it stands, sending and
  // logging nothing more (its Graph request, if any, was cut short).
  bool stopped() const { return stop_.stop_requested(); }

  // The event came from a webmail page, or it is a speculative chain that
  // the policy lets through.
  bool originAllowsSearch() {
    origin_ = member(ev_, "emailOrigin");
    // A missing or non-object emailOrigin is skipped with the same reason as a non-webmail origin.
    if (origin_ == nullptr || !origin_->isObject()) {
      return skip("not_from_webmail_or_speculative", "emailOrigin absent on event");
    }
    speculative_ = isSpeculative(ev_);
    // A webmail origin needs no policy. A non-webmail origin must be speculative, and the policy
    // must enable speculative searches.
    if (!flagOf(*origin_, "fromWebmail")) {
      if (!speculative_) {
        return skip("not_from_webmail_or_speculative",
                    "emailOrigin.fromWebmail=false (not speculative)");
      }
      if (!cx_.pol.get()->SpeculativeAutopurgeEnabled) {
        return skip("speculative_feature_disabled", "policy.speculative_autopurge_enabled=false");
      }
    }
    // This is only logged; this source client continues like any other.
    if (textOf(*origin_, "sourceClient") == "outlook_safelinks") {
      base::log::printf(
          "[autopurge] safelinks-originated detection: sourceClient=outlook_safelinks "
          "recipient=%s",
          textOf(*origin_, "recipient"));
    }
    return true;
  }

  // The identity's UPN, else the waterfall's (which then becomes the
  // identity's unless a push came first).
  bool resolveUserPrincipalName() {
    Identity id = getIdentity(cx_);
    // The waterfall runs only while the identity has no UPN.
    if (id.UserPrincipalName.empty()) {
      auto r = resolveUPN(cx_, id.DeviceID);
      if (!r) {
        base::log::printf("[autopurge] resolveUPN infra failure: %v", r.error());
        return skip("no_upn", base::format("resolveUPN failed: %v", r.error()));
      }
      if (r->UPN.empty()) {
        base::log::printf(
            "[autopurge] no UPN available after waterfall (path=%s sid=%.30s) \u2014 auto-purge "
            "requires Entra-joined "
            "Windows device with active user session",
            r->Path, r->SID);
        return skip("no_upn", base::format("waterfall exhausted: path=%s", r->Path));
      }
      // applied tells whether this result was stored. The identity is read again so that a UPN
      // pushed in the meantime is the one used.
      bool applied = updateIdentityUPN(cx_, r->UPN, r->Path, r->LatencyMs);
      id = getIdentity(cx_);
      if (applied) {
        base::log::printf("[autopurge] waterfall resolved UPN: %s path=%s latency=%dms", r->UPN,
                          r->Path, r->LatencyMs);
      } else if (id.UserPrincipalName.empty()) {
        base::log::printf(
            "[autopurge] WARN: waterfall result %q discarded but identity remains empty \u2014 "
            "unexpected state, "
            "skipping",
            r->UPN);
        return skip("no_upn", base::format("waterfall returned %s but in-memory identity "
                                           "remained empty after update",
                                           r->UPN));
      } else {
        base::log::printf(
            "[autopurge] waterfall resolved %q but extension push %q is authoritative; using "
            "push "
            "UPN",
            r->UPN, id.UserPrincipalName);
      }
    }
    upn_ = id.UserPrincipalName;
    return true;
  }

  // A speculative search spends the user's hourly budget.
  bool withinSpeculativeBudget() {
    // The limit is read from policy at each check, and a limit of 0 or less denies every
    // speculative search.
    auto b = checkSpeculativeRateLimitBudget(cx_, upn_,
                                             cx_.pol.get()->SpeculativeAutopurgeRateLimitPerHour);
    if (!b.allowed) {
      // Example: limit 5 with 5 searches this hour gives a skip with count=5, limit=5 and the
      // hour's start.
      return skip("speculative_rate_limit_exhausted",
                  base::format("UPN=%s count=%d limit=%d windowStart=%s", upn_, b.count, b.limit,
                               base::formatRFC3339(topOfHour(cx_.clock().now()), true, false)));
    }
    base::log::printf(
        "[autopurge] speculative path: UPN=%s budget=%d/%d chainSeedSource=external_origin "
        "\u2014 proceeding to "
        "findSourceEmail",
        upn_, b.count, b.limit);
    return true;
  }

  // The link as clicked (the first hop of the redirect chain), the hops
  // after it and the link the webmail unwrapped.
  void readClickedLinks() {
    unwrapped_ = textOf(*origin_, "initialUrlUnwrapped");
    const Value* rc = member(ev_, "redirectChain");
    // Without a chain, wrapped_ and chain_ stay empty.
    if (rc == nullptr || !rc->isArray()) return;
    const auto& elems = rc->array();
    // Element 0 is the clicked link, and later elements are the hops. A non-object element is
    // passed over but still takes its index, so a non-object first element leaves wrapped_ empty.
    for (size_t i = 0; i < elems.size(); ++i) {
      if (!elems[i].isObject()) continue;
      std::string u = textOf(elems[i], "url");
      if (i == 0) {
        wrapped_ = std::move(u);
      } else {
        chain_.push_back(std::move(u));
      }
    }
  }

  // When the link was clicked: the event's time, else now.
  void readClickTime() {
    // Now is set first, so every fallback below keeps it.
    clickedAt_ = cx_.clock().now();
    const Value* clicked = member(*origin_, "clickedAt");
    if (clicked == nullptr || !clicked->isString() || clicked->text().empty()) {
      base::log::print(
          "[autopurge] WARN: emailOrigin.clickedAt absent; falling back to time.Now()");
      return;
    }
    auto t = base::parseRFC3339(clicked->text());
    // An unparseable time is logged and the current time is kept; it does not end the task.
    if (t) {
      clickedAt_ = *t;
    } else {
      base::log::printf(
          "[autopurge] WARN: unparseable emailOrigin.clickedAt %q (err=%v); falling back to "
          "time.Now()",
          clicked->text(), t.error());
    }
  }

  // Graph's search reaches web links only.
  bool searchableScheme() {
    auto [nonPurgeable, label] = isNonPurgeableURL(wrapped_);
    if (!nonPurgeable) return true;
    base::log::printf("[autopurge] skipping Graph search for non-purgeable URL scheme %q: %s",
                      label, net::redactURL(wrapped_));
    // The detail is logged too: its URL redacted (the event keeps "url").
    return skip("local_or_internal_url",
                base::format("URL scheme %q is not reachable via Graph $search (url=%s)", label,
                             net::redactURL(wrapped_)));
  }

  // Finds the message that carried the link and reports it with its
  // sender's kind.
  void searchAndReport() {
    auto found = findSourceEmail(cx_, upn_, wrapped_, unwrapped_, chain_, clickedAt_, stop_);
    // Checked before the result is read, so a search cut short by stopping neither spends budget
    // nor sends anything.
    if (stopped()) return;
    if (!found) {
      // The error may quote a request URL whose search phrase holds the
      // clicked link: its secrets stay out of the line and the detail.
      const std::string text = net::redactURLsInText(found.error().message());
      base::log::printf("[autopurge] email lookup failed: %s", text);
      // graphFailureReason maps the error to the skip reason.
      skip(std::string(graphFailureReason(found.error())), text);
      return;
    }
    // The budget is spent for every completed speculative search, found or not, but not for a
    // failed one.
    if (speculative_) incrementSpeculativeRateLimitCount(cx_, upn_);
    if (!*found) {
      base::log::print("[autopurge] no source email found \u2014 skipping auto-purge");
      skip("email_not_found", "findSourceEmail waterfall returned no hits across all strategies");
      return;
    }
    const SearchResult& result = **found;
    std::string kind = classifySender(cx_, upn_, result.Message.From.EmailAddress.Address, stop_);
    // The sender check can also be cut short; no event is sent then.
    if (stopped()) return;
    base::log::printf("[autopurge] classified: sender=%s type=%s",
                      result.Message.From.EmailAddress.Address, kind);
    emitAutoPurgeEvent(cx_, buildAutoPurgeEvent(cx_, ev_, result, kind), queue_, stop_);
  }

  Context& cx_;
  const Value ev_;
  SIEMQueue& queue_;
  const std::stop_token stop_;
  // Points into ev_, which is const and held by the task, so the pointer stays valid for the
  // task's life.
  const Value* origin_ = nullptr;  // within ev_
  bool speculative_ = false;
  std::string upn_;
  // The first hop's url, or empty when the chain has none.
  std::string wrapped_;
  std::string unwrapped_;
  std::vector<std::string> chain_;
  // Either the parsed clickedAt or the time read by readClickTime.
  base::Time clickedAt_;
};

}  // namespace

void processEmailOriginatedDetection(Context& cx, const std::string& body, SIEMQueue& queue,
                                     std::stop_token stop) {
  auto parsed = base::json::parse(body);
  // A body that is not a JSON object is dropped without any event.
  if (!parsed || !parsed->isObject()) return;
  auto generic = base::json::generic(*parsed);
  // A failed conversion also drops the body without an event.
  if (!generic) return;
  // The task runs synchronously on the caller's thread.
  detectionTask(cx, std::move(*generic), queue, std::move(stop)).run();
}

}  // namespace enterprise
