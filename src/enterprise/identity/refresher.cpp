/*
 * Refreshes the identity periodically on a background thread. Each tick runs its slow look-ups
 * (logged-on user, dsregcmd, UPN waterfall) without holding the identity lock, then applies the
 * results in a single changeIdentity call. IdentityRefresher owns the thread, counts finished
 * ticks under mu_, and signals cv_ so that waitForTicks can block until a given count is reached.
 */
#include "enterprise/identity/refresher.h"

#include <chrono>
#include <exception>
#include <optional>

#include "base/format.h"
#include "base/log.h"
#include "enterprise/context.h"
#include "enterprise/entra.h"
#include "enterprise/identity/identity.h"
#include "enterprise/identity/logged_on_user.h"
#include "enterprise/identity/upn_waterfall.h"
#include "enterprise/stop.h"

namespace enterprise {

void refreshIdentityOnce(Context& cx, const std::stop_token& stop) {
  auto detected = detectLoggedOnUser(cx.env);
  std::string user = detected ? *detected : std::string();
  Identity before = getIdentity(cx);
  // A UPN is sought only while none is known and none was pushed. With a UPN in place and no user
  // detected, the tick does nothing.
  bool refreshUPN = before.UserPrincipalName.empty() && !before.UserPrincipalNameOverridden;
  if (user.empty() && !refreshUPN) return;

  std::optional<resolveResult> candidate;
  if (refreshUPN) {
    entraInfo entra = detectEntraInfo(*cx.env.systemCommands);
    // dsregcmd's UPN is preferred, and the waterfall runs only when it reports none.
    if (!entra.upn.empty()) {
      candidate = resolveResult{entra.upn, "dsregcmd_upn", "", 0};
    } else {
      auto r = resolveUPN(cx, getIdentity(cx).DeviceID);
      if (r && !r->UPN.empty()) {
        candidate = *r;
        base::log::printf("[identity] refresher waterfall resolved UPN: %s path=%s latency=%dms",
                          r->UPN, r->Path, r->LatencyMs);
      }
    }
  }

  // A stop that came during the look-ups: the tick ends without a change.
  if (stop.stop_requested()) return;
  // The override checks use the current record, not `before`, so a push made during the look-ups
  // is not overwritten.
  changeIdentity(cx, [&](Identity& identity) {
    if (!identity.DisplayNameOverridden && !user.empty() && user != identity.DisplayName) {
      base::log::printf("[identity] display name updated: %q \u2192 %q", identity.DisplayName,
                        user);
      identity.DisplayName = user;
    }
    if (refreshUPN && candidate && !identity.UserPrincipalNameOverridden) {
      identity.UserPrincipalName = candidate->UPN;
      if (!candidate->Path.empty()) identity.UPNResolutionPath = candidate->Path;
      identity.UPNResolvedAtMs = candidate->LatencyMs;
      base::log::printf("[identity] UPN detected: %s path=%s", candidate->UPN, candidate->Path);
    }
    saveIdentityToDisk(cx, identity);
  });
}

IdentityRefresher::IdentityRefresher(Context& cx) : cx_(cx), clock_(cx.clock()) {}

void IdentityRefresher::loop(std::stop_token own) {
  // Stopped by stop() or by the enterprise side's background stop.
  EitherStop either(std::move(own), cx_.stops.backgroundStop());
  const std::stop_token stop = either.token();
  // The first refresh comes one full interval after the loop starts, not at once.
  int64_t next = clock_.monoNanos() + kIdentityRefreshInterval.count();
  for (;;) {
    int64_t wait = next - clock_.monoNanos();
    if (wait > 0 && !clock_.sleepFor(base::Duration(wait), stop)) return;
    if (stop.stop_requested()) return;
    // An exception from one tick is logged and the loop keeps running, and that tick still counts.
    try {
      refreshIdentityOnce(cx_, stop);
    } catch (const std::exception& e) {
      base::log::printf("[identity] WARN: refresher tick failed: %s", e.what());
    }
    {
      base::MutexLock lock(mu_);
      ++ticks_;
    }
    cv_.notify_all();
    // Ticks that a slow run has missed are dropped, as a ticker does.
    int64_t now = clock_.monoNanos();
    // Example with a 120 s interval: a tick due at 120 s that ends at 250 s moves next to 240 and
    // then, since that has passed, to 360.
    do {
      next += kIdentityRefreshInterval.count();
    } while (next <= now);
  }
}

void IdentityRefresher::start() {
  // Any running thread is stopped first, so start can be called again without leaving two loops.
  stop();
  {
    base::MutexLock lock(mu_);
    ticks_ = 0;
  }
  thread_ = std::jthread([this](std::stop_token stop) { loop(std::move(stop)); });
  base::log::print("[identity] identity refresher started (interval=120s)");
}

void IdentityRefresher::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

bool IdentityRefresher::waitForTicks(uint64_t n, base::Duration timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout.chrono();
  base::MutexLock lock(mu_);
  while (ticks_ < n) {
    // On timeout the count is checked once more, so a tick that lands right at the deadline still
    // counts.
    if (cv_.wait_until(lock.native(), end) == std::cv_status::timeout) return ticks_ >= n;
  }
  return true;
}

}  // namespace enterprise
