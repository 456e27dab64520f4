/*
 * Rewrites an event body for the SIEM. It parses the body, requires an object, converts it to a
 * generic value and passes it through redactPDFPII. It then renames "type", adds a timestamp and
 * adds identity fields from getIdentity. Object members are kept sorted by key, and the helpers
 * here find, set and erase by binary search so that order holds after each edit. When the body
 * cannot be enriched, eventBodyForSIEM falls back to stripBankKeys on the raw text.
 */
#include "enterprise/siem/events.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "enterprise/context.h"
#include "enterprise/identity/identity.h"
#include "enterprise/siem/redaction.h"

namespace enterprise {

namespace {

using base::json::Value;

// Members of a generic object are sorted by key; these keep them so.
Value::Object::iterator lowerBound(Value::Object& o, std::string_view key) {
  // Binary search over the sorted members. Returns the first member whose key is not less than
  // key, which is also where a new member must be inserted.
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
    // Inserting at the lower bound keeps the members sorted without re-sorting.
    o.insert(it, Value::Member(std::string(key), std::move(v)));
  }
}
void eraseMember(Value::Object& o, std::string_view key) {
  auto it = lowerBound(o, key);
  if (it != o.end() && it->first == key) o.erase(it);
}

}  // namespace

base::Result<std::string> enrichEvent(const Context& cx, std::string_view body) {
  auto parsed = base::json::parse(body);
  if (!parsed) return parsed.error();
  if (!parsed->isObject()) {
    // A non-object body, such as an array or null, fails here with its kind named in the message.
    return base::errorf("json: cannot unmarshal %s into Go value of type map[string]interface {}",
                        base::json::kindName(*parsed));
  }
  auto generic = base::json::generic(*parsed);
  if (!generic) return generic.error();
  Value ev = std::move(*generic);
  redactPDFPII(ev);
  Identity id = getIdentity(cx);
  Value::Object& o = ev.object();

  // The value is moved out before the erase, because t points into the member list that the erase
  // changes. An "eventType" already present is overwritten by the old "type".
  if (Value* t = findMember(o, "type")) {
    Value kind = std::move(*t);
    eraseMember(o, "type");
    setMember(o, "eventType", std::move(kind));
  }
  // An existing TimeGenerated is kept. Otherwise a non-empty string timestampUtc is copied, and
  // failing that the side's clock is formatted as RFC 3339.
  if (findMember(o, "TimeGenerated") == nullptr) {
    Value* ts = findMember(o, "timestampUtc");
    if (ts != nullptr && ts->isString() && !ts->text().empty()) {
      Value stamp = *ts;
      setMember(o, "TimeGenerated", std::move(stamp));
    } else {
      setMember(o, "TimeGenerated", base::formatRFC3339(cx.clock().now(), true, true));
    }
  }
  // deviceId and computerName are always set, even when empty, and overwrite any values from the
  // body. The other identity fields are set only when non-empty.
  setMember(o, "deviceId", id.DeviceID);
  setMember(o, "computerName", id.ComputerName);
  if (!id.EntraDeviceID.empty()) setMember(o, "entraDeviceId", id.EntraDeviceID);
  if (!id.EntraJoinType.empty()) setMember(o, "entraJoinType", id.EntraJoinType);
  if (!id.UserPrincipalName.empty()) setMember(o, "userPrincipalName", id.UserPrincipalName);
  if (!id.UPNResolutionPath.empty()) setMember(o, "identityResolutionPath", id.UPNResolutionPath);
  // The resolution time is added only when it is positive.
  if (id.UPNResolvedAtMs > 0)
    setMember(o, "identityResolvedAtMs", Value::number(id.UPNResolvedAtMs));

  Value* reporter = findMember(o, "reporter");
  // An object reporter keeps its own non-empty string displayName; a missing, non-string or empty
  // one takes the identity's. A reporter that is absent or not an object is replaced by one
  // holding only displayName.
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

// Never fails: a body that is not a JSON object still goes out, passed through stripBankKeys.
std::string eventBodyForSIEM(const Context& cx, std::string_view body) {
  auto enriched = enrichEvent(cx, body);
  if (enriched) return std::move(*enriched);
  return stripBankKeys(body);
}

}  // namespace enterprise
