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

// The first step of a shutdown, at its start: the background work (the
// retry flusher, the identity refresher, the detection tasks and their token
// waits) is stopped at once; requests keep running.
void beginEnterpriseStop();

// The last step, once the server's limit for running requests is over (or
// they all ended): the requests still running are stopped (their outgoing
// requests and token waits end; an event cut short stays queued), waited for
// up to the options' stop grace, and the background work is joined. From
// here on the enterprise side runs and logs nothing (a request that still
// arrives is answered 503). False when a request outran the grace. Safe to
// call when nothing was started, and more than once.
bool stopEnterprise();

}  // namespace enterprise
