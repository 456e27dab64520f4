// The identity refresher: every 120 seconds the logged-on user's name and,
// while the identity has none, a UPN from "dsregcmd" or the waterfall.
#pragma once

#include <cstdint>

#include "base/time.h"

namespace enterprise {

inline constexpr base::Duration kIdentityRefreshInterval = base::Duration(120'000'000'000);

// One refresher tick; the waterfall's times read `clock`.
void refreshIdentityOnce(const base::Clock& clock = base::systemClock());
// Starts the refresher (a restart when it runs): a tick every 120 seconds,
// the first 120 seconds after the start, paced by `clock` (which must
// outlive it). Logs "[identity] identity refresher started (interval=120s)".
void startIdentityRefresher(const base::Clock& clock = base::systemClock());
// Stops the refresher and waits for a running tick to end.
void stopIdentityRefresher();
// Waits until the refresher has completed `n` ticks since its start (tests).
bool waitForRefresherTicks(uint64_t n, base::Duration timeout);

}  // namespace enterprise
