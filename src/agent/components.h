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
#include "pdf/job.h"
#include "pdf/worker/pool.h"
#include "platform/env.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"
#include "urlmodel/url_model.h"

namespace agent::components {

// Loads the URL classifier from `modelPath`: the start-up's one `model`,
// closed by the clean-up.
base::Result<std::shared_ptr<urlmodel::URLModel>> loadClassifier(const std::string& modelPath);

// The enterprise side's SIEM road (enrich, filter, send, queue on `queue`)
// as the monitor takes it.
monitor::SIEMRoad enterpriseSIEMRoad(enterprise::SIEMQueue& queue);

// Builds the enterprise side on `env` and `options` (nothing runs yet).
std::shared_ptr<enterprise::Enterprise> makeEnterprise(const platform::Env& env,
                                                       const enterprise::Options& options);
// Mounts the enterprise routes on `mux` and starts the enterprise work.
base::Result<void> RegisterEnterpriseEndpoints(net::Router& mux, enterprise::Enterprise& side);

// The first step of a stop, at its start: the enterprise side's background
// work (retry flusher, identity refresher, detection tasks and their token
// waits) stops at once, while running requests go on. Null: no enterprise
// side.
void beginBackgroundStop(enterprise::Enterprise* side);

// The PDF side as the start-up owns it: the reference data `pdfRefdata` and
// the pool of PDF workers that scores each document against it.
struct PDFSide {
  std::shared_ptr<refdata::RefdataHolder> pdfRefdata;
  std::shared_ptr<pdf::worker::WorkerPool> workers;
};

// Stops the background work that the components started besides what the
// clean-up stops: the PDF workers (the documents under way are answered and
// their requests end), the enterprise side (its requests still running cut
// short, their events kept queued; detection tasks, loops) and the
// reference data's watcher. At shutdown, once the server's limit is over,
// so that nothing of theirs runs or logs after the stop; safe to call
// again. Null: no such side (its destructor stops it).
void stopBackgroundWork(enterprise::Enterprise* side = nullptr, PDFSide* pdf = nullptr);

// Loads the PDF reference data from `dataDir` into `pdfRefdata` and starts
// its watcher on `env`'s clock.
base::Result<void> initPDFRefdata(refdata::RefdataHolder& pdfRefdata, const std::string& dataDir,
                                  const platform::Env& env);

// Makes the pool of PDF workers (each started with the first document that
// needs it) on `env`'s clock, scoring against `pol` and `pdfRefdata`;
// `workerPath` is the worker executable. `pol` and `pdfRefdata` must
// outlive the pool.
std::shared_ptr<pdf::worker::WorkerPool> startPDFWorkers(const std::string& workerPath,
                                                         const platform::Env& env,
                                                         const records::policyHolder& pol,
                                                         const refdata::RefdataHolder& pdfRefdata);

// The handler of "/score-pdf": the route on `scorer`, timed on `env`'s
// clock. The handler keeps the scorer.
net::Handler scorePDFHandler(std::shared_ptr<pdf::PDFScorer> scorer, const platform::Env& env);

}  // namespace agent::components
