// The agent's links to the components it starts and mounts. A component
// that is not built yet fails the way the start-up already handles (the
// start-up logs its WARNING line and runs without it), never with a made-up
// success.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "enterprise/enterprise.h"
#include "monitor/event_delivery.h"
#include "net/http/server.h"
#include "platform/env.h"
#include "urlmodel/url_model.h"

namespace agent::components {

// Loads the URL classifier from `modelPath`: the start-up's one `model`,
// closed by the clean-up.
base::Result<std::shared_ptr<urlmodel::URLModel>> loadClassifier(const std::string& modelPath);

// The enterprise side's SIEM road (enrich and filter with `cx`, send with
// its settings, queue on `queue`) as the monitor takes it.
monitor::SIEMRoad enterpriseSIEMRoad(enterprise::Context& cx, enterprise::SIEMQueue& queue);

// Builds the enterprise side on `env`, `options` and the policy holder
// (nothing runs yet).
std::shared_ptr<enterprise::Enterprise> makeEnterprise(const platform::Env& env,
                                                       const enterprise::Options& options);
// Mounts the enterprise routes on `mux` and starts the enterprise work.
base::Result<void> RegisterEnterpriseEndpoints(net::Router& mux, enterprise::Enterprise& side);

// The first step of a stop, at its start: the enterprise side's background
// work (retry flusher, identity refresher, detection tasks and their token
// waits) stops at once, while running requests go on. Null: no enterprise
// side.
void beginBackgroundStop(enterprise::Enterprise* side);

// Stops the background work that the components started besides what the
// clean-up stops: the PDF workers, the enterprise side (its requests still
// running cut short, their events kept queued; detection tasks, loops) and
// the reference data's watcher. At shutdown, once the server's limit is
// over, so that nothing of theirs runs or logs after the stop; safe to call
// again. Null: no enterprise side (its destructor stops it).
void stopBackgroundWork(enterprise::Enterprise* side = nullptr);

// Loads the PDF reference data from `dataDir` and starts its watcher.
base::Result<void> initPDFRefdata(const std::string& dataDir);

// Hands the PDF side `env`, makes the pool of PDF workers (each started with
// the first document that needs it) and routes "/score-pdf" through it;
// `workerPath` is the worker executable.
void startPDFWorkers(const std::string& workerPath, const platform::Env& env);
// Ends every PDF worker at once: the documents under way are answered and
// their requests end. At shutdown, once the server's stop limit is over.
void stopPDFWorkers();

// The handler of "/score-pdf".
net::Handler scorePDFHandler();

}  // namespace agent::components
