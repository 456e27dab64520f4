// The enterprise side of the agent: brought up once at start, its routes
// mounted on the agent's route table, stopped at shutdown.
#pragma once

#include "base/result.h"
#include "base/time.h"
#include "net/http/server.h"

namespace enterprise {

// Makes the per-user folder (failing with "failed to create config dir: %w",
// and then nothing else is done), loads the identity, starts the identity
// refresher, loads the SIEM settings, makes the retry queue's folder and
// starts its flusher (a folder that cannot be made is logged and leaves the
// flusher off), mounts "/health", "/agent/identity", "/siem/config",
// "/siem/test", "/siem/event" and "/config/webmail" on `mux`, and logs the
// registered line. Both background loops are paced by `clock`, which must
// outlive them.
base::Result<void> RegisterEnterpriseEndpoints(net::Router& mux,
                                               const base::Clock& clock = base::systemClock());

// Stops the enterprise side's background work (the detection tasks, the
// identity refresher and the retry flusher) and waits for it. Safe to call when nothing was
// started, and more than once.
void stopEnterprise();

}  // namespace enterprise
