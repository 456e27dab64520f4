#include "enterprise/identity/refresher.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/format.h"
#include "base/log.h"
#include "enterprise/entra.h"
#include "enterprise/identity/identity.h"
#include "enterprise/identity/logged_on_user.h"
#include "enterprise/identity/upn_waterfall.h"
#include "enterprise/stop.h"

namespace enterprise {

namespace {

// The refresher's thread and its count of finished ticks.
struct refresherState {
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

void refresherLoop(std::stop_token own, const base::Clock* clock) {
  refresherState& st = refresherSt();
  // Stopped by stopIdentityRefresher or by the enterprise side's
  // background stop.
  EitherStop either(std::move(own), backgroundStop());
  const std::stop_token stop = either.token();
  StopScope scope(stop);
  int64_t next = clock->monoNanos() + kIdentityRefreshInterval.count();
  for (;;) {
    int64_t wait = next - clock->monoNanos();
    if (wait > 0 && !clock->sleepFor(base::Duration(wait), stop)) return;
    if (stop.stop_requested()) return;
    try {
      refreshIdentityOnce(*clock);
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
    do {
      next += kIdentityRefreshInterval.count();
    } while (next <= now);
  }
}

}  // namespace

void refreshIdentityOnce(const base::Clock& clock) {
  auto detected = detectLoggedOnUser();
  std::string user = detected ? *detected : std::string();
  Identity before = getIdentity();
  bool refreshUPN = before.UserPrincipalName.empty() && !before.UserPrincipalNameOverridden;
  if (user.empty() && !refreshUPN) return;

  std::optional<resolveResult> candidate;
  if (refreshUPN) {
    entraInfo entra = detectEntraInfo();
    if (!entra.upn.empty()) {
      candidate = resolveResult{entra.upn, "dsregcmd_upn", "", 0};
    } else {
      auto r = resolveUPN(getIdentity().DeviceID, clock);
      if (r && !r->UPN.empty()) {
        candidate = *r;
        base::log::printf("[identity] refresher waterfall resolved UPN: %s path=%s latency=%dms",
                          r->UPN, r->Path, r->LatencyMs);
      }
    }
  }

  // A stop that came during the look-ups: the tick ends without a change.
  if (currentStop().stop_requested()) return;
  changeIdentity([&](Identity& identity) {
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
    saveIdentityToDisk(identity);
  });
}

void startIdentityRefresher(const base::Clock& clock) {
  refresherState& st = refresherSt();
  std::lock_guard control(st.control);
  if (st.thread.joinable()) {
    st.thread.request_stop();
    st.thread.join();
  }
  {
    std::lock_guard lock(st.mu);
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
  return st.cv.wait_for(lock, timeout.chrono(), [&] { return st.ticks >= n; });
}

}  // namespace enterprise
