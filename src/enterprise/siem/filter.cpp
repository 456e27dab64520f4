/*
 * Decides whether an event passes the category list in the SIEM settings. With no list, or an
 * empty one, every event passes. Otherwise the event's kind is read from "event", then
 * "eventType", then "type", and the event passes when any listed category covers that kind. Events
 * of kind connection_test pass regardless of the list.
 */
#include "enterprise/siem/filter.h"

#include <string>

#include "base/json/bind.h"
#include "enterprise/context.h"
#include "enterprise/siem/config.h"

namespace enterprise {

namespace {

// The filter's view of an event.
struct eventKinds {
  std::string Event;
  std::string Type;
  std::string EventType;

  template <class V>
  void describe(V& v) {
    v.field("event", Event);
    v.field("type", Type);
    v.field("eventType", EventType);
  }
};

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// An unknown category name matches nothing. For example, info_stealer covers any kind starting
// with "infostealer_", and content_block covers content_blocked and anything starting with
// "content_blocked_".
bool categoryPasses(std::string_view category, std::string_view kind) {
  if (category == "warn") return kind == "warn";
  if (category == "block") {
    return kind == "block" || kind == "user_phishing_report" || kind == "auto_purge" ||
           kind == "internal_ato_alert" || kind == "auto_purge_skipped";
  }
  if (category == "info_stealer") return hasPrefix(kind, "infostealer_");
  if (category == "threat_intel") return kind == "threat_intel_blocked";
  if (category == "content_block")
    return kind == "content_blocked" || hasPrefix(kind, "content_blocked_");
  return false;
}

}  // namespace

bool shouldForwardEvent(const Context& cx, std::string_view body) {
  SIEMConfig cfg = getSIEMConfig(cx);
  if (!cfg.Events || cfg.Events->empty()) return true;
  eventKinds view;
  // A body that the strict decode rejects is forwarded rather than dropped.
  if (!base::json::decodeStrict(body, view)) return true;
  // The first non-empty of event, eventType and type names the kind. If all three are empty, the
  // kind is empty and no category matches it.
  const std::string& kind = !view.Event.empty()       ? view.Event
                            : !view.EventType.empty() ? view.EventType
                                                      : view.Type;
  for (const std::string& category : *cfg.Events) {
    if (categoryPasses(category, kind)) return true;
  }
  return kind == "connection_test";
}

}  // namespace enterprise
