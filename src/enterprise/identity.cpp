/*
 * Keeps one process-wide Identity behind a reader-writer lock and persists it as JSON in the
 * per-user folder. loadOrCreateIdentity merges the saved file, host and user names, the device id
 * file and dsregcmd at start-up. applyIdentityPush and updateIdentityUPN change the UPN, with a
 * pushed UPN beating any detected one. A background thread runs refreshIdentityOnce each interval,
 * and the user source and resolver are callbacks copied out under their own lock before being
 * called.
 */
#include "enterprise/identity.h"

#include <openssl/rand.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <stop_token>
#include <thread>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "enterprise/entra.h"
#include "base/files.h"
#include "platform/folders.h"
#include "platform/host_names.h"

namespace enterprise {

namespace {

constexpr std::string_view kIdentityFile = "identity.json";
constexpr std::string_view kDeviceIDFile = "device_id";

// configDir is read while identityMu is held (in saveIdentityToDisk), so it has a lock of its own.
std::mutex configDirMu;
std::string configDirValue;

std::shared_mutex identityMu;
Identity identity;  // guarded by identityMu

// Guards only the two callbacks; callers copy one out and call it unlocked, so a slow source never
// blocks a setter.
std::mutex sourcesMu;
loggedOnUserSource userSource;  // guarded by sourcesMu
upnResolver resolver;  // guarded by sourcesMu

base::Result<std::string> detectLoggedOnUser() {
  loggedOnUserSource source;
  {
    std::lock_guard lock(sourcesMu);
    source = userSource;
  }
  // No source set reads as nobody logged on: an empty name, not an error.
  if (!source) return std::string();
  return source();
}

base::Result<upnCandidate> resolveUPN(const std::string& deviceId) {
  upnResolver r;
  {
    std::lock_guard lock(sourcesMu);
    r = resolver;
  }
  if (!r) return base::Error("UPN resolution is not available");
  return r(deviceId);
}

// Writes identity.json; the caller holds identityMu for writing. A failure
// leaves the file as it was and is not reported.
void saveIdentityToDisk() {
  std::string dir = configDir();
  if (dir.empty()) return;
  auto text = base::json::tryEncodeIndent(identity);
  if (!text) return;
  (void)base::writeFileReplacing(platform::joinPath(dir, kIdentityFile), *text);
}

std::string cutWithEllipsis(const std::string& s, size_t n) {
  // e.g. n=8 on a 36-character id gives its first 8 characters plus an ellipsis; text of 8 or
  // fewer is returned whole.
  return s.size() > n ? s.substr(0, n) + "\u2026" : s;
}

std::string_view beforeFirst(std::string_view s, char c) {
  size_t i = s.find(c);
  // e.g. "a@b ; c" with ';' gives "a@b"; without c the text comes back as given.
  return i == std::string_view::npos ? s : base::trimSpace(s.substr(0, i));
}

// The refresher's thread and its count of finished ticks.
struct refresherState {
  // control is held across the join so start and stop never race; mu and cv guard only ticks, so a
  // waiter is not blocked by a join.
  std::mutex control;  // serialises start and stop
  std::mutex mu;
  std::condition_variable cv;
  uint64_t ticks = 0;
  std::jthread thread;
};
refresherState& refresherSt() {
  static refresherState st;
  return st;
}

void refresherLoop(std::stop_token stop, const base::Clock* clock) {
  refresherState& st = refresherSt();
  // The first tick falls one interval after the start, not at it.
  int64_t next = clock->monoNanos() + kIdentityRefreshInterval.count();
  for (;;) {
    int64_t wait = next - clock->monoNanos();
    // A false from sleepFor ends the thread; the check below catches a stop that came when no wait
    // was needed.
    if (wait > 0 && !clock->sleepFor(base::Duration(wait), stop)) return;
    if (stop.stop_requested()) return;
    // An exception is logged and the tick still counts, so a failure neither ends the thread nor
    // stalls waitForRefresherTicks.
    try {
      refreshIdentityOnce();
    } catch (const std::exception& e) {
      base::log::printf("[identity] WARN: refresher tick failed: %s", e.what());
    }
    {
      std::lock_guard lock(st.mu);
      ++st.ticks;
    }
    st.cv.notify_all();
    // Ticks that a slow run has missed are dropped, as a ticker does.
    int64_t now = clock->monoNanos();
    // e.g. a tick due at 120 s that ends at 250 s sets next to 240 s, then 360 s, skipping the 240
    // s tick.
    do {
      next += kIdentityRefreshInterval.count();
    } while (next <= now);
  }
}

}  // namespace

std::string configDir() {
  std::lock_guard lock(configDirMu);
  return configDirValue;
}

void setConfigDir(std::string dir) {
  std::lock_guard lock(configDirMu);
  configDirValue = std::move(dir);
}

base::Result<void> initConfigDir() {
  auto home = platform::homeDir();
  if (!home) return base::errorf("cannot determine home directory: %w", home.error());
  std::string dir = platform::joinPath(*home, ".pelagrin");
  setConfigDir(dir);
  return platform::makeDirAll(dir, 0700);
}

Identity getIdentity() {
  std::shared_lock lock(identityMu);
  return identity;
}

void setIdentity(Identity id) {
  std::unique_lock lock(identityMu);
  identity = std::move(id);
}

void setLoggedOnUserSource(loggedOnUserSource source) {
  std::lock_guard lock(sourcesMu);
  userSource = std::move(source);
}

void setUPNResolver(upnResolver r) {
  std::lock_guard lock(sourcesMu);
  resolver = std::move(r);
}

std::string generateUUID() {
  unsigned char b[16];
  // Any result but 1 is a failure; each byte is then taken from random_device instead.
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  // Version nibble set to 4 and the top two bits of byte 8 set to binary 10, as a version-4 UUID
  // requires.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    base::appendFormat(out, "%02x", b[i]);
  }
  return out;
}

std::string loadOrCreateDeviceID() {
  const std::string path = platform::joinPath(configDir(), kDeviceIDFile);
  if (auto text = base::readFile(path)) {
    std::string id(base::trimSpace(*text));
    // At least 32 bytes accepts a UUID with or without dashes; anything shorter, or an unreadable
    // file, gets a new id.
    if (id.size() >= 32) return id;
  }
  std::string id = generateUUID();
  (void)base::writeFileReplacing(path, id);
  base::log::printf("[identity] generated new device ID: %s", id);
  return id;
}

void loadOrCreateIdentity() {
  std::unique_lock lock(identityMu);
  // Starts from an empty record so no field from an earlier load or setIdentity survives where the
  // file lacks it.
  identity = Identity{};
  if (auto text = base::readFile(platform::joinPath(configDir(), kIdentityFile))) {
    // Taken as far as it decodes; a file that is not JSON gives nothing.
    if (auto v = base::json::parse(*text)) base::json::decodeLenient(*v, identity);
  }
  // A flag with no UPN would stop each later detection from filling the UPN, so it is cleared
  // here.
  if (identity.UserPrincipalNameOverridden && identity.UserPrincipalName.empty()) {
    base::log::print(
        "[identity] WARN: stale override flag detected on load (override=true, upn=\"\"); "
        "clearing to re-enable waterfall");
    identity.UserPrincipalNameOverridden = false;
  }
  auto names = platform::hostNames();
  if (auto host = names->hostName()) identity.ComputerName = *host;
  // A saved name is kept; only an empty one is filled, first from the logged-on user, then from
  // the account's full name, else its login name.
  if (identity.DisplayName.empty()) {
    auto user = detectLoggedOnUser();
    if (user && !user->empty()) {
      identity.DisplayName = *user;
    } else if (auto account = names->currentAccount()) {
      identity.DisplayName = account->fullName.empty() ? account->loginName : account->fullName;
    }
  }
  identity.DeviceID = loadOrCreateDeviceID();
  entraInfo entra = detectEntraInfo();
  identity.EntraDeviceID = entra.deviceId;
  identity.EntraJoinType = entra.joinType;
  // A pushed UPN survives restarts; otherwise dsregcmd's UPN replaces the saved one, even when
  // empty.
  if (!identity.UserPrincipalNameOverridden) identity.UserPrincipalName = entra.upn;
  // A saved path is kept; only a UPN without a path is labelled as dsregcmd's.
  if (!identity.UserPrincipalName.empty() && identity.UPNResolutionPath.empty()) {
    identity.UPNResolutionPath = "dsregcmd_upn";
  }
  saveIdentityToDisk();
  base::log::printf("[identity] name=%q computer=%s deviceId=%.8s\u2026 entra=%s joinType=%s",
                    identity.DisplayName, identity.ComputerName, identity.DeviceID,
                    cutWithEllipsis(identity.EntraDeviceID, 8), identity.EntraJoinType);
}

std::pair<std::string, bool> sanitizeUPN(std::string_view pushed) {
  std::string_view s = base::trimSpace(pushed);
  if (s.empty()) return {"", false};
  s = beforeFirst(s, ';');
  s = beforeFirst(s, ',');
  if (size_t lt = s.find('<'); lt != std::string_view::npos) {
    size_t gt = s.find('>', lt + 1);
    if (gt != std::string_view::npos) s = base::trimSpace(s.substr(lt + 1, gt - lt - 1));
  }
  size_t at = s.find('@');
  // e.g. "pc$@x", "a@", "@x" and "a b@x" all fail.
  bool ok = at != std::string_view::npos && s.find('@', at + 1) == std::string_view::npos &&
            s.find_first_of(" \t\r\n") == std::string_view::npos && at > 0 &&
            at + 1 < s.size() && s[at - 1] != '$';
  if (!ok) return {"", false};
  return {std::string(s), true};
}

std::string applyIdentityPush(const identityPush& push) {
  std::unique_lock lock(identityMu);
  // The override flag keeps refreshIdentityOnce from replacing this name with the logged-on user.
  if (!push.DisplayName.empty()) {
    identity.DisplayName = push.DisplayName;
    identity.DisplayNameOverridden = true;
  }
  std::string accepted;
  if (!push.UserPrincipalName.empty()) {
    auto [upn, ok] = sanitizeUPN(push.UserPrincipalName);
    if (ok) {
      accepted = upn;
      identity.UserPrincipalName = upn;
      identity.UserPrincipalNameOverridden = true;
      // Any other source, empty included, is recorded as piggyback.
      identity.UPNResolutionPath =
          push.PushSource == "safelinks" ? "extension_push_safelinks" : "extension_push_piggyback";
      identity.UPNResolvedAtMs = 0;
    } else {
      base::log::printf("[identity] rejected malformed UPN override: %q", push.UserPrincipalName);
    }
  }
  saveIdentityToDisk();
  return accepted;
}

bool updateIdentityUPN(const std::string& upn, const std::string& path, int64_t latencyMs) {
  std::unique_lock lock(identityMu);
  if (identity.UserPrincipalNameOverridden && !identity.UserPrincipalName.empty()) {
    base::log::printf(
        "[resolveUPN] discarding waterfall result %q \u2014 extension push %q is authoritative", upn,
        identity.UserPrincipalName);
    return false;
  }
  // An override flag with an empty UPN is stale and is cleared rather than blocking the result.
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
}

void refreshIdentityOnce() {
  auto detected = detectLoggedOnUser();
  std::string user = detected ? *detected : std::string();
  bool refreshUPN;
  {
    std::shared_lock lock(identityMu);
    // Only an empty, non-pushed UPN is looked for; the slow lookups below run with no lock held.
    refreshUPN = identity.UserPrincipalName.empty() && !identity.UserPrincipalNameOverridden;
  }
  if (user.empty() && !refreshUPN) return;

  std::optional<upnCandidate> candidate;
  if (refreshUPN) {
    // dsregcmd is tried first; the resolver runs only when it gives no UPN.
    entraInfo entra = detectEntraInfo();
    if (!entra.upn.empty()) {
      candidate = upnCandidate{entra.upn, "dsregcmd_upn", 0};
    } else {
      Identity copy = getIdentity();
      auto r = resolveUPN(copy.DeviceID);
      if (r && !r->UPN.empty()) {
        candidate = *r;
        base::log::printf("[identity] refresher waterfall resolved UPN: %s path=%s latency=%dms",
                          r->UPN, r->Path, r->LatencyMs);
      }
    }
  }

  std::unique_lock lock(identityMu);
  // A pushed display name is never replaced; an empty or unchanged user leaves it as it is.
  if (!identity.DisplayNameOverridden && !user.empty() && user != identity.DisplayName) {
    base::log::printf("[identity] display name updated: %q \u2192 %q", identity.DisplayName, user);
    identity.DisplayName = user;
  }
  // Override is rechecked because a push may have landed while the lookups ran unlocked; a pushed
  // UPN then wins.
  if (refreshUPN && candidate && !identity.UserPrincipalNameOverridden) {
    identity.UserPrincipalName = candidate->UPN;
    if (!candidate->Path.empty()) identity.UPNResolutionPath = candidate->Path;
    identity.UPNResolvedAtMs = candidate->LatencyMs;
    base::log::printf("[identity] UPN detected: %s path=%s", candidate->UPN, candidate->Path);
  }
  // Saved on every tick that got this far, changed or not.
  saveIdentityToDisk();
}

void startIdentityRefresher(const base::Clock& clock) {
  refresherState& st = refresherSt();
  std::lock_guard control(st.control);
  // A running thread is stopped and joined first, so there is at most one refresher thread.
  if (st.thread.joinable()) {
    st.thread.request_stop();
    st.thread.join();
  }
  {
    std::lock_guard lock(st.mu);
    // Restarting at zero makes waitForRefresherTicks count only this thread's ticks.
    st.ticks = 0;
  }
  st.thread = std::jthread(refresherLoop, &clock);
  base::log::print("[identity] identity refresher started (interval=120s)");
}

void stopIdentityRefresher() {
  refresherState& st = refresherSt();
  std::lock_guard control(st.control);
  if (st.thread.joinable()) {
    st.thread.request_stop();
    st.thread.join();
  }
}

bool waitForRefresherTicks(uint64_t n, base::Duration timeout) {
  refresherState& st = refresherSt();
  std::unique_lock lock(st.mu);
  // True once n ticks are done, false on timeout; n of 0 returns true at once.
  return st.cv.wait_for(lock, timeout.chrono(), [&] { return st.ticks >= n; });
}

}  // namespace enterprise
