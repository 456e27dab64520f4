/*
 * Builds the parts that the start-up assembles: the classifier, the enterprise side and the SIEM
 * road that the monitor takes, along with the stop steps of the Components owner. The road's
 * callbacks hold `cx` and `queue` by reference, so both must outlive the road.
 */
#include "agent/components.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "enterprise/enterprise.h"
#include "enterprise/siem/delivery.h"
#include "enterprise/siem/events.h"
#include "enterprise/siem/filter.h"
#include "monitor/event_delivery.h"
#include "net/url_redaction.h"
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
  // Only the error part of the send's result reaches the monitor.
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

// `pol` is built on the clock that `env.clock` points to, so that pointer must be set before
// construction.
Components::Components(const platform::Env& env) : env(env), pol(*env.clock) {}

Components::~Components() { stopBackgroundWork(); }

// Without an enterprise side there is nothing to signal.
void Components::beginBackgroundStop() {
  if (enterprise) enterprise->beginStop();
}

// The PDF workers, which score against `pdfRefdata`, stop before its watcher does. The null checks
// let this run when a component was never built.
void Components::stopBackgroundWork() {
  stopPDFWorkers();
  if (enterprise) enterprise->stop();
  pdfRefdata.stop();
}

base::Result<void> Components::initPDFRefdata(const std::string& dataDir) {
  return refdata::initPDFRefdata(pdfRefdata, dataDir, *env.clock);
}

}  // namespace agent::components
