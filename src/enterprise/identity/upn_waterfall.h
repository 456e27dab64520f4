// The UPN waterfall: the principal name of the user of the active session
// with the latest logon, from the identity cache, the logon-session data or
// the translation of the account name.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/time.h"

namespace enterprise {

class Context;

struct resolveResult {
  std::string UPN;   // empty when none was found
  std::string Path;  // "dpapi_cache_hit", "lsa_logon_session", "wts_translatename" or "none"
  std::string SID;
  int64_t LatencyMs = 0;  // whole milliseconds of the run; 0 for a cache hit
  bool operator==(const resolveResult&) const = default;
};

// One run for the device `deviceId` (the cache's device check). Errors, each
// with an empty result: "wtsSelectActiveSession: %w", "no active WTS session
// (Windows logon screen?)", "wtsAcquireSessionToken(session=%d): %w",
// "getTokenUserSID: %w", "getTokenAuthenticationId: %w". Times and the
// latency read the side's clock.
base::Result<resolveResult> resolveUPN(Context& cx, const std::string& deviceId);

}  // namespace enterprise
