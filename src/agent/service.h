// Running as the service "PelagrinAgent" under the service control manager.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/command_line.h"
#include "agent/startup.h"
#include "platform/service_control.h"

namespace agent {

inline constexpr std::string_view kServiceName = "PelagrinAgent";

// The start-up the handler calls; startAgent unless a test gives another.
using StartFunction = std::function<base::Result<startedAgent>(const agentConfig&)>;

// The service handler: reports start pending, starts the agent, reports
// running (accepting stop and shutdown), serves control requests until stop,
// shutdown or the end of the request stream, reports stop pending, stops the
// agent (stopAgent: the server's limit, then the components' work), closes
// the log file and runs the clean-up, all before the stop is
// reported. A failed start returns service-specific exit code 1.
class pelagrinService : public platform::ServiceHandler {
 public:
  explicit pelagrinService(agentConfig cfg, StartFunction start = startAgent);

  platform::ServiceExit execute(const std::vector<std::string>& args,
                                platform::ServiceRequests& requests,
                                platform::ServiceStatusSink& status) override;

  const agentConfig& cfg() const { return cfg_; }

 private:
  agentConfig cfg_;
  StartFunction start_;
};

// Logs "[service] starting under SCM as %q" and runs the dispatcher with a
// pelagrinService; returns when the service has stopped or the dispatcher
// failed (logged with "[service]").
void runAsService(platform::ServiceControl& control, std::string_view name, const agentConfig& cfg,
                  StartFunction start = startAgent);

}  // namespace agent
