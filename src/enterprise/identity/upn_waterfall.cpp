#include "enterprise/identity/upn_waterfall.h"

#include "base/format.h"
#include "base/log.h"
#include "enterprise/env.h"
#include "enterprise/identity/identity_cache.h"
#include "enterprise/identity/logon_session.h"
#include "enterprise/identity/sessions.h"
#include "platform/tokens.h"

namespace enterprise {

namespace {

// Closes the token on every way out.
class tokenGuard {
 public:
  explicit tokenGuard(platform::TokenHandle t) : t_(t) {}
  ~tokenGuard() {
    if (t_ != 0) currentEnv().tokens->close(t_);
  }
  tokenGuard(const tokenGuard&) = delete;
  tokenGuard& operator=(const tokenGuard&) = delete;

 private:
  platform::TokenHandle t_;
};

}  // namespace

base::Result<resolveResult> resolveUPN(const std::string& deviceId, const base::Clock& clock) {
  const int64_t start = clock.monoNanos();
  auto elapsedMs = [&] { return (clock.monoNanos() - start) / 1'000'000; };

  auto session = wtsSelectActiveSession();
  if (!session) return base::errorf("wtsSelectActiveSession: %w", session.error());
  if (!*session) return base::Error("no active WTS session (Windows logon screen?)");
  const uint32_t id = (*session)->SessionID;

  auto token = wtsAcquireSessionToken(id);
  if (!token) return base::errorf("wtsAcquireSessionToken(session=%d): %w", id, token.error());
  tokenGuard guard(*token);

  auto sid = getTokenUserSID(*token);
  if (!sid) return base::errorf("getTokenUserSID: %w", sid.error());

  if (auto hit = loadIdentityCache(*sid, deviceId, clock)) {
    return resolveResult{hit->UPN, "dpapi_cache_hit", *sid, 0};
  }

  auto luid = getTokenAuthenticationId(*token);
  if (!luid) return base::errorf("getTokenAuthenticationId: %w", luid.error());

  std::string upn, path;
  if (auto lsa = lsaGetLogonSession(*luid)) {
    if (!lsa->upn.empty()) {
      upn = lsa->upn;
      path = "lsa_logon_session";
    } else if (!lsa->downLevelName.empty()) {
      if (auto t = translateNameToUPN(lsa->downLevelName); t && !t->empty()) {
        upn = *t;
        path = "wts_translatename";
      }
    }
  }
  if (upn.empty()) return resolveResult{"", "none", *sid, elapsedMs()};
  if (auto saved = saveIdentityCache(*sid, upn, path, clock.now(), deviceId, clock); !saved) {
    base::log::printf("[resolveUPN] WARN: cache save failed (continuing with resolved UPN): %v",
                      saved.error());
  }
  return resolveResult{upn, path, *sid, elapsedMs()};
}

}  // namespace enterprise
