/*
 * Resolves the principal name of the user of the latest-logon active session. It walks from that
 * session to its token, then to the token's SID, then to the identity cache looked up by SID and
 * device. Past the cache it tries the logon-session record, with a name translation as the
 * fallback. A name found past the cache is saved back to it, and the token stays open only for the
 * run.
 */
#include "enterprise/identity/upn_waterfall.h"

#include "base/format.h"
#include "base/log.h"
#include "enterprise/context.h"
#include "enterprise/identity/identity_cache.h"
#include "enterprise/identity/logon_session.h"
#include "enterprise/identity/sessions.h"
#include "platform/tokens.h"

namespace enterprise {

namespace {

// Closes the token on every way out.
class tokenGuard {
 public:
  tokenGuard(platform::Tokens& tokens, platform::TokenHandle t) : tokens_(tokens), t_(t) {}
  ~tokenGuard() {
    // A zero handle is left alone, so only an acquired token is closed.
    if (t_ != 0) tokens_.close(t_);
  }
  tokenGuard(const tokenGuard&) = delete;
  tokenGuard& operator=(const tokenGuard&) = delete;

 private:
  platform::Tokens& tokens_;
  platform::TokenHandle t_;
};

}  // namespace

base::Result<resolveResult> resolveUPN(Context& cx, const std::string& deviceId) {
  const base::Clock& clock = cx.clock();
  platform::Tokens& tokens = *cx.env.tokens;
  const int64_t start = clock.monoNanos();
  // The result is whole milliseconds, truncated: 1,999,999 elapsed nanoseconds give 1.
  auto elapsedMs = [&] { return (clock.monoNanos() - start) / 1'000'000; };

  auto session = wtsSelectActiveSession(*cx.env.sessions);
  if (!session) return base::errorf("wtsSelectActiveSession: %w", session.error());
  if (!*session) return base::Error("no active WTS session (Windows logon screen?)");
  const uint32_t id = (*session)->SessionID;

  auto token = wtsAcquireSessionToken(tokens, id);
  if (!token) return base::errorf("wtsAcquireSessionToken(session=%d): %w", id, token.error());
  // From here on, every return, error or not, closes the token through the guard.
  tokenGuard guard(tokens, *token);

  auto sid = getTokenUserSID(tokens, *token);
  if (!sid) return base::errorf("getTokenUserSID: %w", sid.error());

  // The cache is read before the logon-session lookups, so a hit needs no further token queries.
  if (auto hit = loadIdentityCache(cx, *sid, deviceId)) {
    return resolveResult{hit->UPN, "dpapi_cache_hit", *sid, 0};
  }

  auto luid = getTokenAuthenticationId(tokens, *token);
  if (!luid) return base::errorf("getTokenAuthenticationId: %w", luid.error());

  std::string upn, path;
  // A failed logon-session lookup or a failed translation is not an error; it falls through to the
  // empty "none" result.
  if (auto lsa = lsaGetLogonSession(*cx.env.logonData, *luid)) {
    if (!lsa->upn.empty()) {
      upn = lsa->upn;
      path = "lsa_logon_session";
    } else if (!lsa->downLevelName.empty()) {
      if (auto t = translateNameToUPN(*cx.env.nameTranslation, lsa->downLevelName);
          t && !t->empty()) {
        upn = *t;
        path = "wts_translatename";
      }
    }
  }
  if (upn.empty()) return resolveResult{"", "none", *sid, elapsedMs()};
  // Only a found name is saved. A failed save is logged, but the resolved name is still returned.
  if (auto saved = saveIdentityCache(cx, *sid, upn, path, clock.now(), deviceId); !saved) {
    base::log::printf("[resolveUPN] WARN: cache save failed (continuing with resolved UPN): %v",
                      saved.error());
  }
  return resolveResult{upn, path, *sid, elapsedMs()};
}

}  // namespace enterprise
