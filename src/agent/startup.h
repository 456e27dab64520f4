// Start-up and shutdown of the agent, shared by the console run and the
// service run.
#pragma once

#include <functional>
#include <memory>

#include "agent/command_line.h"
#include "agent/components.h"
#include "agent/timings.h"
#include "base/result.h"
#include "base/time.h"
#include "enterprise/enterprise.h"
#include "net/http/server.h"

namespace agent {

struct startedAgent {
  std::unique_ptr<net::Server> server;
  // Stops the monitor (when it started), then releases the classifier.
  std::function<void()> cleanup;
  // How long a stop waits for running requests.
  base::Duration shutdownLimit = kShutdownLimit;
  // The enterprise side, stopped with the rest (and by its destructor).
  std::shared_ptr<enterprise::Enterprise> enterprise;
  // The PDF reference data and workers, stopped likewise.
  components::PDFSide pdf;
};

// A stop of a started agent, after its signal or service stop: the
// components' background work is stopped at once, the server shut down
// within `started.shutdownLimit` (a passed limit is logged with
// `shutdownErrorFormat`), then the requests still running are stopped and
// the components' work is joined. Nothing of the components runs or logs
// once it returns.
void stopAgent(startedAgent& started, std::string_view shutdownErrorFormat);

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
// signals (also one that came during the start), stops the agent (stopAgent,
// the server's limit kShutdownLimit), logs "[shutdown] complete", closes the log file, stops catching the signals and runs the
// clean-up. Further signals during the shutdown have no effect. Returns the
// process's exit status.
int runInteractive(const agentConfig& cfg);

}  // namespace agent
