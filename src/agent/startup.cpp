#include "agent/startup.h"

#include <optional>
#include <utility>

#include "agent/components.h"
#include "agent/health_route.h"
#include "agent/logging.h"
#include "agent/paths.h"
#include "base/format.h"
#include "base/log.h"
#include "monitor/monitor.h"
#include "platform/env.h"
#include "platform/folders.h"
#include "platform/stop_signals.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"
#include "scoring/route.h"
#include "scoring/score.h"

namespace agent {

base::Result<startedAgent> startAgent(const agentConfig& cfg) {
  // What every component takes from outside: the clock and this machine's
  // facilities. It lives as long as the process.
  auto parts = std::make_shared<components::Components>(platform::systemEnv());
  const platform::Env& env = parts->env;

  auto loaded = components::loadClassifier(cfg.modelPath);
  if (!loaded) return base::errorf("load model %s: %w", cfg.modelPath, loaded.error());
  parts->model = std::move(*loaded);
  std::function<void()> releaseClassifier = [model = parts->model] { model->Close(); };
  std::function<void()> cleanup = releaseClassifier;

  agentTimings timings = timingsFromEnvironment();
  timings.enterprise.listenAddress = cfg.addr;

  records::policyHolder& pol = parts->pol;
  pol.setPath(cfg.policyPath);
  if (auto r = pol.load(); !r) {
    cleanup();
    return base::errorf("load policy %s: %w", cfg.policyPath, r.error());
  }
  pol.startWatching();

  // The enterprise side is built first: the monitor's events take its SIEM
  // road once it is up. It starts with its routes below.
  parts->enterprise = components::makeEnterprise(env, timings.enterprise, pol);

  // The clean-up stops the monitor's run; the monitor itself, and the
  // enterprise side whose queue its road reaches, go with the components.
  parts->monitor = std::make_unique<monitor::Monitor>(env, pol);
  if (auto stopMonitor = parts->monitor->startInfoStealerMonitor(); !stopMonitor) {
    base::log::printf("WARNING: info-stealer monitor not started: %v", stopMonitor.error());
  } else {
    cleanup = [stop = std::move(*stopMonitor), releaseClassifier] {
      stop();
      releaseClassifier();
    };
  }

  auto mux = std::make_shared<net::Router>();
  mux->handle("/healthz", healthHandler);
  if (auto r = components::RegisterEnterpriseEndpoints(*mux, *parts->enterprise); !r) {
    base::log::printf("WARNING: enterprise endpoints not available: %v", r.error());
  }
  // Monitor events raised so far were held for the SIEM road; from here on
  // they take it (and log their failure when the enterprise side is down).
  parts->monitor->markEnterpriseUp(
      components::enterpriseSIEMRoad(parts->enterprise->context(), parts->enterprise->queue()));
  if (auto r = parts->initPDFRefdata(cfg.dataDir); !r) {
    base::log::printf(
        "WARNING: PDF refdata init failed: %v (PDF scoring will run with empty blocklists)",
        r.error());
  }
  auto scorer = std::make_shared<const scoring::PageScorer>(
      env, pol, [model = parts->model](std::string_view url) { return model->Proba(url); });
  parts->pageScorer = scorer;
  auto scoreRoute = std::make_shared<const scoring::ScoreRoute>(*scorer);
  mux->handle("/score",
              [scorer, scoreRoute](net::Request& r, net::Response& w) { scoreRoute->serve(r, w); });
  // PDF documents are scored in worker processes beside the agent.
  std::string workerDir = ".";
  if (auto dir = exeDir()) workerDir = *dir;
  if (auto r = parts->startPDFWorkers(workerDir, cfg.pdfMemoryShare, *mux); !r) {
    base::log::printf("WARNING: PDF scoring not available: %v", r.error());
  }

  net::ServerOptions options;
  options.address = cfg.addr;
  options.readHeaderTimeout = base::Duration(5'000'000'000);
  options.clock = env.clock;
  // What the PDF workers need to start and run documents is kept from the
  // connections, so that a flood of them leaves the pool its descriptors.
  options.reservedDescriptors = parts->pdfDescriptorsNeeded();
  auto server = std::make_unique<net::Server>(mux, options);
  base::log::printf("Pelagrin agent listening at %s (model=%s, policy=%s)", cfg.addr, cfg.modelPath,
                    cfg.policyPath);
  if (auto r = server->start(); !r) base::log::printf("[server] listen error: %v", r.error());
  return startedAgent{std::move(parts), std::move(server), std::move(cleanup),
                      timings.shutdownLimit};
}

void stopAgent(startedAgent& started, std::string_view shutdownErrorFormat) {
  // The background work stops at once; running requests keep the limit.
  if (started.components) started.components->beginBackgroundStop();
  if (auto r = started.server->shutdown(started.shutdownLimit); !r) {
    base::log::printf(shutdownErrorFormat, r.error());
  }
  // Then the stop reaches what still runs: documents under way end with
  // their workers, requests with their outgoing requests and token waits,
  // so the process ends within the stop limit and nothing of theirs is
  // logged after the last line.
  if (started.components) started.components->stopBackgroundWork();
}

int runInteractive(const agentConfig& cfg) {
  // Stop signals are caught from here on, so that one that comes while the
  // agent starts is taken once the start is done, not by ending the process
  // halfway through it.
  std::optional<platform::StopSignals> signals(std::in_place);
  auto started = startAgent(cfg);
  if (!started) {
    base::log::printf("[startup] %v", started.error());
    return 1;
  }
  signals->wait();
  base::log::print("[shutdown] signal received, shutting down");
  stopAgent(*started, "[shutdown] server shutdown error: %v");
  base::log::print("[shutdown] complete");
  closeLogging();
  signals.reset();
  started->cleanup();
  return 0;
}

}  // namespace agent
