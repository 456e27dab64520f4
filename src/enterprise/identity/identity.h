// The device identity: the Identity record (the enterprise side's context
// keeps it behind its reader-writer lock), identity.json and the start-up
// merge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/json/bind.h"
#include "base/result.h"

namespace enterprise {

class Context;

struct Identity {
  std::string DisplayName;
  bool DisplayNameOverridden = false;
  std::string ComputerName;
  std::string DeviceID;
  std::string EntraDeviceID;
  std::string EntraJoinType;
  std::string UserPrincipalName;
  bool UserPrincipalNameOverridden = false;
  std::string UPNResolutionPath;
  int64_t UPNResolvedAtMs = 0;

  template <class V>
  void describe(V& v) {
    v.field("displayName", DisplayName);
    v.field("displayNameOverridden", DisplayNameOverridden, base::json::omitEmpty);
    v.field("computerName", ComputerName);
    v.field("deviceId", DeviceID);
    v.field("entraDeviceId", EntraDeviceID);
    v.field("entraJoinType", EntraJoinType);
    v.field("userPrincipalName", UserPrincipalName, base::json::omitEmpty);
    v.field("userPrincipalNameOverridden", UserPrincipalNameOverridden, base::json::omitEmpty);
    v.field("upnResolutionPath", UPNResolutionPath, base::json::omitEmpty);
    v.field("upnResolvedAtMs", UPNResolvedAtMs, base::json::omitEmpty);
  }
  bool operator==(const Identity&) const = default;
};

// A copy of the side's identity, taken under the read lock.
Identity getIdentity(const Context& cx);

// Runs `change` on the side's identity with its lock held for writing.
// `change` may call saveIdentityToDisk.
void changeIdentity(Context& cx, const std::function<void(Identity&)>& change);
// Writes identity.json (two-space indent, owner-only) from `id`; only under
// changeIdentity (or the start-up merge), so that every write happens under
// the write lock. A failure leaves the file as it was and is not reported.
void saveIdentityToDisk(const Context& cx, const Identity& id);

// The start-up merge of identity.json, the host name, the logged-on user
// (else the running account), device_id and "dsregcmd"; writes
// identity.json. Runs under the write lock.
void loadOrCreateIdentity(Context& cx);

// Applies a UPN from a waterfall run unless a pushed UPN is in force;
// true when applied. identity.json is not written here.
bool updateIdentityUPN(Context& cx, const std::string& upn, const std::string& path,
                       int64_t latencyMs);

}  // namespace enterprise
