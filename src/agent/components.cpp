#include "agent/components.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "agent/command_line.h"
#include "base/test_setting.h"
#include "enterprise/enterprise.h"
#include "enterprise/siem/delivery.h"
#include "enterprise/siem/events.h"
#include "enterprise/siem/filter.h"
#include "monitor/event_delivery.h"
#include "net/url_redaction.h"
#include "pdf/route.h"
#include "pdf/worker/pool.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"
#include "urlmodel/url_model.h"

namespace agent::components {

base::Result<std::shared_ptr<urlmodel::URLModel>> loadClassifier(const std::string& modelPath) {
  return urlmodel::New(modelPath);
}

monitor::SIEMRoad enterpriseSIEMRoad(enterprise::Context& cx, enterprise::SIEMQueue& queue) {
  monitor::SIEMRoad road;
  road.enrichEvent = [&cx](const std::string& body) -> base::Result<std::string> {
    return enterprise::enrichEvent(cx, body);
  };
  road.shouldForwardEvent = [&cx](const std::string& body) {
    return enterprise::shouldForwardEvent(cx, body);
  };
  road.sendToSIEM = [&cx](const std::string& body) -> base::Result<void> {
    // A stop cuts the monitor's send as it cuts the flusher's; the monitor
    // then queues the event.
    return enterprise::sendToSIEM(cx, body, cx.stops.backgroundStop()).error;
  };
  road.enqueueEvent = [&queue](const std::string& body) -> base::Result<void> {
    return queue.enqueue(body);
  };
  return road;
}

std::shared_ptr<enterprise::Enterprise> makeEnterprise(const platform::Env& env,
                                                       const enterprise::Options& options,
                                                       const records::policyHolder& pol) {
  // A detection dropped for a full task queue names its URL with secrets
  // redacted as the score log writes them.
  return std::make_shared<enterprise::Enterprise>(
      env, options, pol, [](std::string_view url) { return net::redactURL(url); });
}

base::Result<void> RegisterEnterpriseEndpoints(net::Router& mux, enterprise::Enterprise& side) {
  return side.start(mux);
}

Components::Components(const platform::Env& env) : env(env), pol(*env.clock) {}

Components::~Components() { stopBackgroundWork(); }

void Components::beginBackgroundStop() {
  if (enterprise) enterprise->beginStop();
}

void Components::stopBackgroundWork() {
  if (pdfWorkers) pdfWorkers->stop();
  if (enterprise) enterprise->stop();
  pdfRefdata.stop();
}

namespace {
// A test of the built agent may set the pool's limits, in milliseconds
// (tests/e2e): a document's time in the pool, and a worker's time to start.
// Unset, or not a positive number, leaves the usual one.
void applyTestLimit(const char* name, base::Duration& limit) {
  if (std::optional<base::Duration> d = base::testMillisecondsFromEnvironment(name)) limit = *d;
}
}  // namespace

static_assert(kDefaultPDFMemoryShare == pdf::worker::kDefaultMemorySharePercent,
              "the command line's default share is the pool's");

void Components::startPDFWorkers(const std::string& workerPath, int memorySharePercent) {
  pdf::worker::PoolOptions options;
  options.workerPath = workerPath;
  options.memorySharePercent = memorySharePercent;
  applyTestLimit("PELAGRIN_TEST_PDF_DEADLINE_MS", options.deadline);
  applyTestLimit("PELAGRIN_TEST_PDF_START_LIMIT_MS", options.startLimit);
  pdfWorkers = std::make_shared<pdf::worker::WorkerPool>(
      std::move(options), pdf::ScoringSetup{*env.clock, pol, pdfRefdata});
}

base::Result<void> Components::initPDFRefdata(const std::string& dataDir) {
  return refdata::initPDFRefdata(pdfRefdata, dataDir, *env.clock);
}

net::Handler scorePDFHandler(std::shared_ptr<pdf::PDFScorer> scorer, const platform::Env& env) {
  auto route = std::make_shared<const pdf::ScorePDFRoute>(*scorer, *env.clock);
  return [scorer = std::move(scorer), route](net::Request& r, net::Response& w) {
    route->serve(r, w);
  };
}

}  // namespace agent::components
