// The identity refresher: every 120 seconds the logged-on user's name and,
// while the identity has none, a UPN from "dsregcmd" or the waterfall.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <stop_token>
#include <thread>

#include "base/thread_annotations.h"
#include "base/time.h"

namespace enterprise {

class Context;

inline constexpr base::Duration kIdentityRefreshInterval = base::Duration(120'000'000'000);

// One refresher tick over the side's identity; a `stop` that comes during
// its look-ups ends it without a change.
void refreshIdentityOnce(Context& cx, const std::stop_token& stop);

// The refresher, owned by the enterprise side: a tick every 120 seconds,
// the first 120 seconds after the start, paced by the side's clock (`cx`
// must outlive it). start and stop are called by the owner, one at a time.
class IdentityRefresher {
 public:
  explicit IdentityRefresher(Context& cx);
  ~IdentityRefresher() { stop(); }
  IdentityRefresher(const IdentityRefresher&) = delete;
  IdentityRefresher& operator=(const IdentityRefresher&) = delete;

  // Starts the ticks (a restart when they run). Logs "[identity] identity
  // refresher started (interval=120s)".
  void start() EXCLUDES(mu_);
  // Stops the ticks and waits for a running one to end.
  void stop();
  // Waits until `n` ticks have completed since the start (tests).
  bool waitForTicks(uint64_t n, base::Duration timeout) EXCLUDES(mu_);

 private:
  void loop(std::stop_token own) EXCLUDES(mu_);

  Context& cx_;
  const base::Clock& clock_;
  base::Mutex mu_;
  std::condition_variable cv_;
  uint64_t ticks_ GUARDED_BY(mu_) = 0;
  std::jthread thread_;  // started and stopped by the owner only
};

}  // namespace enterprise
