// The device identity: the per-user folder configDir, the Identity record
// behind its reader-writer lock, identity.json and device_id, the start-up
// merge, the 120-second refresher, the extension's push and its UPN rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "base/result.h"
#include "base/time.h"

namespace enterprise {

// The per-user folder ".pelagrin" in the home folder; empty until
// initConfigDir has run.
std::string configDir();
// Sets configDir to the home folder joined with ".pelagrin" and creates it
// (parents too) with mode 0700. Errors: "cannot determine home directory:
// %w", or the creation's error unchanged (configDir is set by then).
base::Result<void> initConfigDir();
// Replaces configDir (tests).
void setConfigDir(std::string dir);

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

  template <class V> void describe(V& v) {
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

// A copy of the process-wide identity, taken under the read lock.
Identity getIdentity();
// Replaces the process-wide identity (tests).
void setIdentity(Identity id);

// The start-up merge of identity.json, the host name, the logged-on user
// (else the running account), device_id and "dsregcmd"; writes
// identity.json. Runs under the write lock.
void loadOrCreateIdentity();

// The device id from device_id (trimmed, at least 32 bytes), else a new one
// written there; and a fresh version-4 UUID.
std::string loadOrCreateDeviceID();
std::string generateUUID();

// A pushed UPN cleaned: the first of a ";" or "," list, the text inside
// "<...>", trimmed; accepted only with exactly one "@" that is neither first
// nor last and has no "$" before it, and no blank, tab or line break.
// Rejected: an empty text and false.
std::pair<std::string, bool> sanitizeUPN(std::string_view pushed);

// The extension's identity push ("/agent/identity" POST).
struct identityPush {
  std::string DisplayName;
  std::string UserPrincipalName;
  std::string PushSource;

  template <class V> void describe(V& v) {
    v.field("displayName", DisplayName);
    v.field("userPrincipalName", UserPrincipalName);
    v.field("pushSource", PushSource);
  }
};
// Applies a push under the write lock and writes identity.json; returns the
// accepted UPN (empty when none was pushed or it was rejected, which is
// logged as "[identity] rejected malformed UPN override: %q").
std::string applyIdentityPush(const identityPush& push);

// Applies a UPN from a waterfall run unless a pushed UPN is in force;
// true when applied. identity.json is not written here.
bool updateIdentityUPN(const std::string& upn, const std::string& path, int64_t latencyMs);

// What the identity asks of the session helpers and the UPN waterfall. Until
// they are set: nobody is logged on, and the waterfall is not available.
struct upnCandidate {
  std::string UPN;
  std::string Path;
  int64_t LatencyMs = 0;
};
using loggedOnUserSource = std::function<base::Result<std::string>()>;
using upnResolver = std::function<base::Result<upnCandidate>(const std::string& deviceId)>;
// nullptr restores the default.
void setLoggedOnUserSource(loggedOnUserSource source);
void setUPNResolver(upnResolver resolver);

// The refresher's interval.
inline constexpr base::Duration kIdentityRefreshInterval = base::Duration(120'000'000'000);

// One refresher tick.
void refreshIdentityOnce();
// Starts the refresher (a restart when it runs): a tick every 120 seconds,
// the first 120 seconds after the start, paced by `clock` (which must
// outlive it). Logs "[identity] identity refresher started (interval=120s)".
void startIdentityRefresher(const base::Clock& clock = base::systemClock());
// Stops the refresher and waits for a running tick to end.
void stopIdentityRefresher();
// Waits until the refresher has completed `n` ticks since its start (tests).
bool waitForRefresherTicks(uint64_t n, base::Duration timeout);

}  // namespace enterprise
