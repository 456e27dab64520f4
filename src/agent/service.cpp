/*
 * Runs the agent under the service dispatcher. execute reports start pending, starts the agent
 * through the injected start function, and reports running. It then reads control requests until
 * stop, shutdown or the end of the stream, and finally stops the agent, closes logging and runs
 * the clean-up before returning. runAsService wraps the handler in the dispatcher.
 */
#include "agent/service.h"

#include <utility>

#include "agent/logging.h"
#include "base/format.h"
#include "base/log.h"

namespace agent {

pelagrinService::pelagrinService(agentConfig cfg, StartFunction start)
    : cfg_(std::move(cfg)), start_(std::move(start)) {}

platform::ServiceExit pelagrinService::execute(const std::vector<std::string>&,
                                               platform::ServiceRequests& requests,
                                               platform::ServiceStatusSink& status) {
  using platform::ServiceState;
  status.report({ServiceState::StartPending, 0, 0, 0});
  auto started = start_(cfg_);
  if (!started) {
    base::log::printf("[service] startup failed: %v", started.error());
    // Returns before any running report is made, so the dispatcher only ever saw start pending.
    return {true, 1};
  }
  status.report({ServiceState::Running, platform::kAcceptStop | platform::kAcceptShutdown, 0, 0});
  // The loop also ends when next() yields nothing, the same as a stop; interrogate echoes back the
  // status the request carries, and every other command is only logged.
  while (auto request = requests.next()) {
    const uint32_t cmd = request->command;
    if (cmd == platform::kServiceStop || cmd == platform::kServiceShutdown) {
      base::log::printf("[service] received %v, shutting down", cmd);
      break;
    }
    if (cmd == platform::kServiceInterrogate) {
      status.report(request->currentStatus);
      continue;
    }
    base::log::printf("[service] unexpected control command: %v", cmd);
  }
  status.report({ServiceState::StopPending, 0, 0, 0});
  // Before the stop is reported: nothing of the agent runs after it.
  stopAgent(*started, "[service] graceful shutdown error: %v");
  // The log file is closed before the clean-up runs, in the same order as the console run.
  closeLogging();
  started->cleanup();
  return {false, 0};
}

void runAsService(platform::ServiceControl& control, std::string_view name, const agentConfig& cfg,
                  StartFunction start) {
  base::log::printf("[service] starting under SCM as %q", name);
  pelagrinService service(cfg, std::move(start));
  // A dispatcher failure is only logged, so the caller returns normally either way.
  if (auto r = control.run(name, service); !r) {
    base::log::printf("[service] service run failed: %v", r.error());
  }
}

}  // namespace agent
