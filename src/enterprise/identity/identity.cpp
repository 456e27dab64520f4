/*
 * Manages the Identity record held in the context. getIdentity copies the record, and
 * changeIdentity edits it under the write lock. loadOrCreateIdentity rebuilds it at start-up from
 * identity.json plus the live host, user, device-id and Entra facts, then saves it back.
 * updateIdentityUPN applies waterfall results unless a pushed UPN is in force.
 */
#include "enterprise/identity/identity.h"

#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "enterprise/context.h"
#include "enterprise/entra.h"
#include "enterprise/identity/device_id.h"
#include "enterprise/identity/logged_on_user.h"
#include "platform/folders.h"
#include "platform/host_names.h"

namespace enterprise {

namespace {

constexpr std::string_view kIdentityFile = "identity.json";

std::string cutWithEllipsis(const std::string& s, size_t n) {
  return s.size() > n ? s.substr(0, n) + "\u2026" : s;
}

}  // namespace

Identity getIdentity(const Context& cx) { return cx.identity.get(); }

void changeIdentity(Context& cx, const std::function<void(Identity&)>& change) {
  cx.identity.change(change);
}

void saveIdentityToDisk(const Context& cx, const Identity& id) {
  std::string dir = cx.configDir();
  // The folder is empty until initConfigDir has run, and then nothing is written. An encoding
  // failure is also dropped without a report.
  if (dir.empty()) return;
  auto text = base::json::tryEncodeIndent(id);
  if (!text) return;
  (void)base::writeFileReplacing(platform::joinPath(dir, kIdentityFile), *text);
}

void loadOrCreateIdentity(Context& cx) {
  cx.identity.change([&cx](Identity& identity) {
    // Starts from defaults, so fields missing from the file, or a file that cannot be read, leave
    // zero values rather than earlier in-memory state.
    identity = Identity{};
    const std::string dir = cx.configDir();
    if (auto text = base::readFile(platform::joinPath(dir, kIdentityFile))) {
      // Taken as far as it decodes; a file that is not JSON gives nothing.
      if (auto v = base::json::parse(*text)) base::json::decodeLenient(*v, identity);
    }
    // An override flag with no UPN would block every later Entra or waterfall value, so it is
    // cleared here.
    if (identity.UserPrincipalNameOverridden && identity.UserPrincipalName.empty()) {
      base::log::print(
          "[identity] WARN: stale override flag detected on load (override=true, upn=\"\"); "
          "clearing to re-enable waterfall");
      identity.UserPrincipalNameOverridden = false;
    }
    platform::HostNames* names = cx.env.hostNames;
    if (auto host = names->hostName()) identity.ComputerName = *host;
    // A display name kept from the file, whether pushed or detected earlier, is left alone. Only
    // an empty one is filled: first from the logged-on user, then from the account's full name,
    // else from its login name.
    if (identity.DisplayName.empty()) {
      auto user = detectLoggedOnUser(cx.env);
      if (user && !user->empty()) {
        identity.DisplayName = *user;
      } else if (auto account = names->currentAccount()) {
        identity.DisplayName = account->fullName.empty() ? account->loginName : account->fullName;
      }
    }
    identity.DeviceID = loadOrCreateDeviceID(dir);
    entraInfo entra = detectEntraInfo(*cx.env.systemCommands);
    identity.EntraDeviceID = entra.deviceId;
    identity.EntraJoinType = entra.joinType;
    // Entra facts always come fresh from dsregcmd. The UPN is taken from there only when no push
    // has overridden it, and the path label is filled only when a UPN exists and no label was
    // stored.
    if (!identity.UserPrincipalNameOverridden) identity.UserPrincipalName = entra.upn;
    if (!identity.UserPrincipalName.empty() && identity.UPNResolutionPath.empty()) {
      identity.UPNResolutionPath = "dsregcmd_upn";
    }
    saveIdentityToDisk(cx, identity);
    base::log::printf("[identity] name=%q computer=%s deviceId=%.8s\u2026 entra=%s joinType=%s",
                      identity.DisplayName, identity.ComputerName, identity.DeviceID,
                      cutWithEllipsis(identity.EntraDeviceID, 8), identity.EntraJoinType);
  });
}

bool updateIdentityUPN(Context& cx, const std::string& upn, const std::string& path,
                       int64_t latencyMs) {
  return cx.identity.change([&](Identity& identity) {
    // A pushed, non-empty UPN wins. Returning false tells the caller that the waterfall result was
    // not applied.
    if (identity.UserPrincipalNameOverridden && !identity.UserPrincipalName.empty()) {
      base::log::printf(
          "[resolveUPN] discarding waterfall result %q \u2014 extension push %q is authoritative",
          upn, identity.UserPrincipalName);
      return false;
    }
    if (identity.UserPrincipalNameOverridden) {
      base::log::printf(
          "[resolveUPN] WARN: clearing stale override flag (override=true, upn=\"\") and applying "
          "waterfall result %q",
          upn);
      identity.UserPrincipalNameOverridden = false;
    }
    identity.UserPrincipalName = upn;
    identity.UPNResolutionPath = path;
    identity.UPNResolvedAtMs = latencyMs;
    return true;
  });
}

}  // namespace enterprise
