/*
 * Prepares event bodies for the SIEM and posts them to the configured webhook. A body is parsed
 * and stripped of bank-account keys by an iterative walk. It is then given identity fields and a
 * TimeGenerated stamp and written back; a body that is not a JSON object only loses its bank keys.
 * shouldForwardEvent applies the settings' category list. sendToSIEM wraps the body in an array,
 * adds credentials only where credentialsAllowed permits, and reports status, response and error
 * in a SIEMSendResult.
 */
#include "enterprise/siem_events.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "enterprise/identity.h"
#include "enterprise/siem_config.h"
#include "enterprise/siem_tokens.h"
#include "net/http/client.h"
#include "net/url.h"

namespace enterprise {

namespace {

using base::json::Value;

// The keys are in the form isPDFPIIKey produces: lowercase, with no '-' or '_', so
// "Routing_Number" matches as "routingnumber".
constexpr std::array<std::string_view, 9> kPIIKeyDenylist = {
    "routing", "routingnumber", "abarouting", "account", "accountnumber",
    "acct",    "acctnumber",    "iban",       "bankaccount",
};

// Redacts without recursion (events may nest deeply): a stack of values
// with their paths, children pushed in reverse so that the log lines come
// in document order.
bool redact(Value& root, std::string_view rootPath) {
  bool stripped = false;
  std::vector<std::pair<Value*, std::string>> stack;
  stack.emplace_back(&root, std::string(rootPath));
  while (!stack.empty()) {
    auto [v, path] = std::move(stack.back());
    stack.pop_back();
    std::vector<std::pair<Value*, std::string>> children;
    if (v->isObject()) {
      auto& members = v->object();
      for (auto it = members.begin(); it != members.end();) {
        // Matching keys are erased during this scan, before children are collected, so a stripped
        // value's contents are never walked.
        if (isPDFPIIKey(it->first)) {
          base::log::printf(
              "[SIEM][redactPDFPII] WARNING: stripped cleartext PII field %s%s from event payload "
              "(this indicates a code path that forgot to hash; please fix)",
              path, it->first);
          it = members.erase(it);
          stripped = true;
        } else {
          ++it;
        }
      }
      // A member's path is the parent's path plus its key and a dot, so an "iban" under "payment"
      // is logged as "payment.iban".
      for (auto& [key, child] : members) children.emplace_back(&child, path + key + ".");
    } else if (v->isArray()) {
      // An index follows its key directly: "items[2].iban".
      std::string_view base = path;
      // The parent's trailing dot is dropped, so "items." becomes "items[2]."; at the root the
      // path is just "[2].".
      if (!base.empty() && base.back() == '.') base.remove_suffix(1);
      auto& elems = v->array();
      for (size_t i = 0; i < elems.size(); ++i) {
        children.emplace_back(&elems[i], base::format("%s[%d].", base, i));
      }
    }
    // Children are pushed last-first so the first child is popped next, which gives depth-first
    // document order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
  return stripped;
}

// Members of a generic object are sorted by key; these keep them so.
Value::Object::iterator lowerBound(Value::Object& o, std::string_view key) {
  return std::lower_bound(o.begin(), o.end(), key,
                          [](const Value::Member& m, std::string_view k) { return m.first < k; });
}
Value* findMember(Value::Object& o, std::string_view key) {
  auto it = lowerBound(o, key);
  return it != o.end() && it->first == key ? &it->second : nullptr;
}
void setMember(Value::Object& o, std::string_view key, Value v) {
  auto it = lowerBound(o, key);
  if (it != o.end() && it->first == key) {
    it->second = std::move(v);
  } else {
    o.insert(it, Value::Member(std::string(key), std::move(v)));
  }
}
void eraseMember(Value::Object& o, std::string_view key) {
  auto it = lowerBound(o, key);
  if (it != o.end() && it->first == key) o.erase(it);
}

// The filter's view of an event.
struct eventKinds {
  std::string Event;
  std::string Type;
  std::string EventType;

  template <class V> void describe(V& v) {
    v.field("event", Event);
    v.field("type", Type);
    v.field("eventType", EventType);
  }
};

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool categoryPasses(std::string_view category, std::string_view kind) {
  if (category == "warn") return kind == "warn";
  if (category == "block") {
    return kind == "block" || kind == "user_phishing_report" || kind == "auto_purge" ||
           kind == "internal_ato_alert" || kind == "auto_purge_skipped";
  }
  if (category == "info_stealer") return hasPrefix(kind, "infostealer_");
  if (category == "threat_intel") return kind == "threat_intel_blocked";
  if (category == "content_block") return kind == "content_blocked" || hasPrefix(kind, "content_blocked_");
  return false;
}

SIEMSendResult failed(base::Error e, int status = 0, std::string response = {}) {
  SIEMSendResult r;
  r.status = status;
  r.response = std::move(response);
  r.error = std::move(e);
  return r;
}

}  // namespace

bool isPDFPIIKey(std::string_view key) {
  // "ABA-Routing" becomes "abarouting"; any other byte outside 'A' to 'Z' is kept as it is.
  std::string n;
  n.reserve(key.size());
  for (char c : key) {
    if (c == '-' || c == '_') continue;
    n += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::find(kPIIKeyDenylist.begin(), kPIIKeyDenylist.end(), n) != kPIIKeyDenylist.end();
}

void redactPDFPIIRec(Value& v, std::string_view path) { redact(v, path); }
void redactPDFPII(Value& v) { redact(v, ""); }

base::Result<std::string> enrichEvent(std::string_view body) {
  auto parsed = base::json::parse(body);
  if (!parsed) return parsed.error();
  // Arrays, strings, numbers and null are refused here, and eventBodyForSIEM then falls back on
  // stripBankKeys.
  if (!parsed->isObject()) {
    return base::errorf("json: cannot unmarshal %s into Go value of type map[string]interface {}",
                        base::json::kindName(*parsed));
  }
  auto generic = base::json::generic(*parsed);
  if (!generic) return generic.error();
  Value ev = std::move(*generic);
  redactPDFPII(ev);
  Identity id = getIdentity();
  Value::Object& o = ev.object();

  if (Value* t = findMember(o, "type")) {
    // The value is moved out before eraseMember invalidates t, and it overwrites any eventType
    // already present.
    Value kind = std::move(*t);
    eraseMember(o, "type");
    setMember(o, "eventType", std::move(kind));
  }
  if (findMember(o, "TimeGenerated") == nullptr) {
    Value* ts = findMember(o, "timestampUtc");
    // Only a non-empty string timestampUtc is copied; a missing, empty or non-string one gives the
    // SIEM clock's current time.
    if (ts != nullptr && ts->isString() && !ts->text().empty()) {
      Value stamp = *ts;
      setMember(o, "TimeGenerated", std::move(stamp));
    } else {
      setMember(o, "TimeGenerated", base::formatRFC3339(siemClock().now(), true, true));
    }
  }
  // deviceId and computerName overwrite the event's own values unconditionally; the Entra and
  // principal fields are set only when the identity has them.
  setMember(o, "deviceId", id.DeviceID);
  setMember(o, "computerName", id.ComputerName);
  if (!id.EntraDeviceID.empty()) setMember(o, "entraDeviceId", id.EntraDeviceID);
  if (!id.EntraJoinType.empty()) setMember(o, "entraJoinType", id.EntraJoinType);
  if (!id.UserPrincipalName.empty()) setMember(o, "userPrincipalName", id.UserPrincipalName);
  if (!id.UPNResolutionPath.empty()) setMember(o, "identityResolutionPath", id.UPNResolutionPath);
  if (id.UPNResolvedAtMs > 0) setMember(o, "identityResolvedAtMs", Value::number(id.UPNResolvedAtMs));

  Value* reporter = findMember(o, "reporter");
  // An existing reporter object keeps a non-empty string displayName. A reporter that is missing
  // or not an object is replaced by one holding only the identity's display name.
  if (reporter != nullptr && reporter->isObject()) {
    Value::Object& r = reporter->object();
    Value* name = findMember(r, "displayName");
    if (name == nullptr || !name->isString() || name->text().empty()) {
      setMember(r, "displayName", id.DisplayName);
    }
  } else {
    setMember(o, "reporter", Value(Value::Object{{"displayName", Value(id.DisplayName)}}));
  }
  return base::json::write(ev);
}

std::string stripBankKeys(std::string_view body) {
  auto parsed = base::json::parse(body);
  if (!parsed) return std::string(body);
  Value v = std::move(*parsed);
  // When nothing was stripped, the original bytes are returned rather than re-serialized.
  if (!redact(v, "")) return std::string(body);
  return base::json::write(v);
}

std::string eventBodyForSIEM(std::string_view body) {
  auto enriched = enrichEvent(body);
  if (enriched) return std::move(*enriched);
  return stripBankKeys(body);
}

bool shouldForwardEvent(std::string_view body) {
  SIEMConfig cfg = getSIEMConfig();
  // With no category list, or an empty one, every event goes through; so does a body that does not
  // decode into the three kind fields.
  if (!cfg.Events || cfg.Events->empty()) return true;
  eventKinds view;
  if (!base::json::decodeStrict(body, view)) return true;
  // The kind is event, else eventType, else type: {"type":"infostealer_login"} passes the category
  // "info_stealer" through its prefix.
  const std::string& kind = !view.Event.empty() ? view.Event : !view.EventType.empty() ? view.EventType : view.Type;
  for (const std::string& category : *cfg.Events) {
    if (categoryPasses(category, kind)) return true;
  }
  // A connection test goes out whenever a category list is set, even when no category matches.
  return kind == "connection_test";
}

SIEMSendResult sendToSIEM(std::string_view body) {
  SIEMConfig cfg = getSIEMConfig();
  if (cfg.WebhookURL.empty()) return failed(base::Error("no SIEM webhook URL configured"));

  net::ClientRequest req;
  req.method = "POST";
  req.url = cfg.WebhookURL;
  std::string_view trimmed = base::trimSpace(body);
  // A single object is wrapped, so {"a":1} is sent as [{"a":1}]; an array or an empty body is sent
  // trimmed but unwrapped.
  if (!trimmed.empty() && trimmed.front() != '[') {
    req.body.reserve(trimmed.size() + 2);
    req.body += '[';
    req.body += trimmed;
    req.body += ']';
  } else {
    req.body = std::string(trimmed);
  }
  // The URL is checked before any credential is looked up, and credentialsAllowed is checked
  // before getAuthorizationHeader, so a refused send requests no token.
  if (auto u = net::parseURL(cfg.WebhookURL); !u) {
    return failed(base::errorf("failed to create request: %w", u.error()));
  }
  req.setHeader("Content-Type", "application/json");
  // A static header or a token never travels in the clear to another host.
  if (!credentialsAllowed(cfg)) return failed(base::Error("refusing to send credentials over plain http"));
  auto auth = getAuthorizationHeader();
  if (!auth) return failed(base::errorf("auth failed: %w", auth.error()));
  // An empty value, as in the mode "none", adds no Authorization header.
  if (!auth->empty()) req.setHeader("Authorization", *auth);
  req.timeout = kSIEMRequestTimeout;
  req.maxResponseBytes = kSIEMResponseLimit;
  req.followRedirects = true;

  auto resp = net::httpDo(req);
  if (!resp) return failed(base::errorf("SIEM request failed: %w", resp.error()));
  SIEMSendResult r;
  r.status = resp->status;
  r.response = std::move(resp->body);
  // An answer outside 200 to 299 keeps its status and response and also sets the error, so callers
  // treat it as not delivered.
  if (r.status < 200 || r.status > 299) {
    r.error = base::errorf("SIEM returned %d: %s", r.status, r.response);
  }
  return r;
}

SIEMSendResult forwardToSIEM(std::string_view body) {
  // This check comes before enrichment, so an unconfigured webhook costs no parsing.
  if (getSIEMConfig().WebhookURL.empty()) return failed(base::Error("no SIEM webhook URL configured"));
  return sendToSIEM(eventBodyForSIEM(body));
}

}  // namespace enterprise
