// The settings of the enterprise side that its start takes: the time-outs of
// its outgoing requests, the flusher's first wait, the grace of a stop, the
// agent's own listen address, the per-user folder and the Microsoft
// endpoints. The defaults are the agent's; tests shorten the times and give
// their own folder and local stand-ins.
#pragma once

#include <string>

#include "base/time.h"
#include "enterprise/siem/delivery.h"
#include "enterprise/siem/microsoft_endpoints.h"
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
  // The agent's listen address ("127.0.0.1:8787"): a webhook that reaches
  // it by the rule of net/agent_address.h is this agent. Empty: none is
  // known.
  std::string listenAddress;
  // The per-user folder. Empty: ".pelagrin" in the home folder, made at
  // the start.
  std::string configDir;
  // The sign-in host, the SIEM's default scope and Graph: the defaults with
  // the environment's override, read when the options are made.
  MicrosoftEndpoints microsoft = microsoftEndpoints();
};

}  // namespace enterprise
