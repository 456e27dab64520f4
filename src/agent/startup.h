// Start-up and shutdown of the agent, shared by the console run and the
// service run.
#pragma once

#include <functional>
#include <memory>

#include "agent/command_line.h"
#include "base/result.h"
#include "base/time.h"
#include "net/http/server.h"

namespace agent {

// How long a stop waits for running requests.
inline constexpr base::Duration kShutdownLimit = base::Duration(15'000'000'000);

struct startedAgent {
  std::unique_ptr<net::Server> server;
  // Stops the monitor (when it started), then releases the classifier.
  std::function<void()> cleanup;
};

// Brings the agent up in this order: the classifier (error "load model %s:
// %w"), the policy (error "load policy %s: %w"; the classifier is released
// first) and its watcher, the monitor, the route table with "/healthz", the
// enterprise routes, the PDF reference data, "/score" and "/score-pdf", and
// last the listener. A part other than the classifier and the policy that
// fails is logged as a warning; a listener that cannot bind is logged with
// "[server]" and the agent stays up without it.
base::Result<startedAgent> startAgent(const agentConfig& cfg);

// The console run: catches the interrupt and terminate signals, starts the
// agent (on failure logs "[startup] %v" and returns 1), waits for one of the
// signals (also one that came during the start), shuts the server down within
// kShutdownLimit, stops the components' background work, logs "[shutdown]
// complete", closes the log file, stops catching the signals and runs the
// clean-up. Further signals during the shutdown have no effect. Returns the
// process's exit status.
int runInteractive(const agentConfig& cfg);

}  // namespace agent
