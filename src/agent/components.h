// The agent's components and their owner. The start-up (startup.h) makes
// one Components on the Env, builds each component into it in the start
// order and mounts their routes; the started agent keeps it until the
// process's stop. A component that is not built yet fails the way the
// start-up already handles (the start-up logs its WARNING line and runs
// without it), never with a made-up success.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "enterprise/enterprise.h"
#include "monitor/event_delivery.h"
#include "monitor/monitor.h"
#include "net/http/server.h"
#include "pdf/job.h"
#include "platform/env.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"
#include "scoring/score.h"
#include "urlmodel/url_model.h"

namespace pdf::worker {
class WorkerPool;
}  // namespace pdf::worker

namespace agent::components {

// Every component of a running agent, with the one policy holder `pol` and
// the one classifier `model` that it hands to those that read them. Made
// empty but for `pol`; the start-up fills it in the start order. Members
// are destroyed in the reverse order, the holder and the classifier last,
// once nothing that reads them is left.
class Components {
 public:
  // `env` must outlive the object; `pol`'s watcher runs on its clock.
  explicit Components(const platform::Env& env);
  // Stops the background work (stopBackgroundWork); `pol`'s watcher stops
  // as the members go.
  ~Components();
  Components(const Components&) = delete;
  Components& operator=(const Components&) = delete;

  // The first step of a stop, at its start: the enterprise side's
  // background work (retry flusher, identity refresher, detection tasks and
  // their token waits) stops at once, while running requests go on.
  void beginBackgroundStop();

  // Stops the background work that the components started besides what the
  // clean-up stops: the PDF workers, the enterprise side (its requests still
  // running cut short, their events kept queued; detection tasks, loops) and
  // the reference data's watcher. At shutdown, once the server's limit is
  // over, so that nothing of theirs runs or logs after the stop; safe to call
  // again.
  void stopBackgroundWork();

  // Loads the PDF reference data from `dataDir` into `pdfRefdata` and
  // starts its watcher on the Env's clock.
  base::Result<void> initPDFRefdata(const std::string& dataDir);

  // Makes the pool of PDF workers (each started with the first document
  // that needs it), scoring against `pol` and `pdfRefdata`, from the worker
  // executable in `workerDir`, and mounts "/score-pdf" on `mux`;
  // `memorySharePercent` is the percent of the memory the agent may count
  // on that the workers may hold together. Fails, and mounts nothing, in a
  // build without the PDF side (pdf_side.h).
  base::Result<void> startPDFWorkers(const std::string& workerDir, int memorySharePercent,
                                     net::Router& mux);
  // The descriptors the PDF workers may hold at once (0 without them), which
  // the server keeps from its connections.
  size_t pdfDescriptorsNeeded() const;

  // What every component takes from outside: the clock and this machine's
  // facilities.
  const platform::Env& env;
  // The policy holder: its path set, loaded and watched by the start-up.
  records::policyHolder pol;
  // The classifier; released by the start-up's clean-up.
  std::shared_ptr<urlmodel::URLModel> model;
  // The enterprise side; null in a test's agent without one.
  std::shared_ptr<enterprise::Enterprise> enterprise;
  // The information-stealer monitor; its run is stopped by the clean-up.
  std::unique_ptr<monitor::Monitor> monitor;
  // Page scoring, handed to "/score".
  std::shared_ptr<const scoring::PageScorer> pageScorer;
  // The PDF reference data that the PDF workers score against.
  refdata::RefdataHolder pdfRefdata;
  // The PDF workers, handed to "/score-pdf".
  std::shared_ptr<pdf::worker::WorkerPool> pdfWorkers;

 private:
  void stopPDFWorkers();
};

// Loads the URL classifier from `modelPath`: the start-up's one `model`,
// closed by the clean-up.
base::Result<std::shared_ptr<urlmodel::URLModel>> loadClassifier(const std::string& modelPath);

// The enterprise side's SIEM road (enrich and filter with `cx`, send with
// its settings, queue on `queue`) as the monitor takes it.
monitor::SIEMRoad enterpriseSIEMRoad(enterprise::Context& cx, enterprise::SIEMQueue& queue);

// Builds the enterprise side on `env`, `options` and the policy holder
// `pol` (nothing runs yet); `pol` must outlive it.
std::shared_ptr<enterprise::Enterprise> makeEnterprise(const platform::Env& env,
                                                       const enterprise::Options& options,
                                                       const records::policyHolder& pol);
// Mounts the enterprise routes on `mux` and starts the enterprise work.
base::Result<void> RegisterEnterpriseEndpoints(net::Router& mux, enterprise::Enterprise& side);

// The handler of "/score-pdf": the route on `scorer`, timed on `env`'s
// clock. The handler keeps the scorer.
net::Handler scorePDFHandler(std::shared_ptr<pdf::PDFScorer> scorer, const platform::Env& env);

}  // namespace agent::components
