/*
 * Applies identity pushes from the extension. sanitizeUPN reduces the pushed text to a single
 * address. applyIdentityPush stores any display name and any accepted UPN, marks each as
 * overridden, and saves identity.json under the same write lock.
 */
#include "enterprise/identity/push.h"

#include "base/log.h"
#include "base/strings.h"
#include "enterprise/context.h"
#include "enterprise/identity/identity.h"

namespace enterprise {

namespace {

std::string_view beforeFirst(std::string_view s, char c) {
  size_t i = s.find(c);
  return i == std::string_view::npos ? s : base::trimSpace(s.substr(0, i));
}

}  // namespace

std::pair<std::string, bool> sanitizeUPN(std::string_view pushed) {
  std::string_view s = base::trimSpace(pushed);
  if (s.empty()) return {"", false};
  s = beforeFirst(s, ';');
  s = beforeFirst(s, ',');
  if (size_t lt = s.find('<'); lt != std::string_view::npos) {
    size_t gt = s.find('>', lt + 1);
    if (gt != std::string_view::npos) s = base::trimSpace(s.substr(lt + 1, gt - lt - 1));
  }
  // Example: "a@b; c@d" is cut to "a@b" and accepted, while "PC$@corp" and "@corp" are rejected.
  size_t at = s.find('@');
  bool ok = at != std::string_view::npos && s.find('@', at + 1) == std::string_view::npos &&
            s.find_first_of(" \t\r\n") == std::string_view::npos && at > 0 && at + 1 < s.size() &&
            s[at - 1] != '$';
  if (!ok) return {"", false};
  return {std::string(s), true};
}

std::string applyIdentityPush(Context& cx, const identityPush& push) {
  std::string accepted;
  changeIdentity(cx, [&](Identity& identity) {
    if (!push.DisplayName.empty()) {
      identity.DisplayName = push.DisplayName;
      identity.DisplayNameOverridden = true;
    }
    if (!push.UserPrincipalName.empty()) {
      auto [upn, ok] = sanitizeUPN(push.UserPrincipalName);
      if (ok) {
        accepted = upn;
        identity.UserPrincipalName = upn;
        identity.UserPrincipalNameOverridden = true;
        // Any source other than "safelinks", including an empty one, is labelled piggyback.
        identity.UPNResolutionPath = push.PushSource == "safelinks" ? "extension_push_safelinks"
                                                                    : "extension_push_piggyback";
        // No lookup was timed for a push, so UPNResolvedAtMs is zeroed.
        identity.UPNResolvedAtMs = 0;
      } else {
        base::log::printf("[identity] rejected malformed UPN override: %q", push.UserPrincipalName);
      }
    }
    saveIdentityToDisk(cx, identity);
  });
  return accepted;
}

}  // namespace enterprise
