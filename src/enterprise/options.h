// The settings of the enterprise side that its start takes: the time-outs of
// its outgoing requests, the flusher's first wait, the grace of a stop and
// the agent's own listen address. The defaults are the agent's; tests
// shorten the times.
#pragma once

#include <string>

#include "base/time.h"
#include "enterprise/siem/delivery.h"
#include "enterprise/siem/queue.h"
#include "enterprise/siem/tokens.h"

namespace enterprise {

struct Options {
  // A webhook post (connection, headers and body).
  base::Duration siemRequestTimeout = kSIEMRequestTimeout;
  // A token request to the identity platform.
  base::Duration tokenRequestTimeout = kTokenRequestTimeout;
  // The retry flusher's first wait and the wait it returns to after a pass
  // that sent anything.
  base::Duration retryBaseInterval = kRetryBaseInterval;
  // How long a stop waits for the requests it cut short to end.
  base::Duration stopGrace = base::Duration(2'000'000'000);
  // The agent's listen address ("127.0.0.1:8787"): a webhook on a loopback
  // host at its port is this agent. Empty: none is known.
  std::string listenAddress;
};

// Puts `options` in force (before the enterprise side starts).
void useOptions(Options options);
// The options in force.
Options currentOptions();

}  // namespace enterprise
