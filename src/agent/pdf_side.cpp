/*
 * Readies the PDF side's environment and runs its worker pool. The OCR data folder defaults to
 * "tessdata" beside the executable, and a test may shorten the pool's limits through environment
 * variables. The pool, built on the components' clock, policy holder and reference data, serves
 * "/score-pdf" through a handler that keeps it alive.
 */
#include "agent/pdf_side.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "agent/command_line.h"
#include "agent/components.h"
#include "base/environment.h"
#include "base/test_setting.h"
#include "pdf/extract/ocr.h"
#include "pdf/route.h"
#include "pdf/worker/limits.h"
#include "pdf/worker/pool.h"
#include "platform/folders.h"

namespace agent {

// The provisional-timeout warning is given before the OCR folder default is set.
void preparePDFSide(std::string_view baseDir) {
  pdf::warnProvisionalOCRTimeout();
  setOCRDataDefault(baseDir);
}

void setOCRDataDefault(std::string_view baseDir) {
  if (std::getenv("TESSDATA_PREFIX") != nullptr) return;
  base::setEnvironment("TESSDATA_PREFIX", platform::joinPath(baseDir, "tessdata"));
}

namespace components {

namespace {
// A test of the built agent may set the pool's limits, in milliseconds
// (tests/e2e): a document's time in the pool, and a worker's time to start.
// Unset, or not a positive number, leaves the usual one.
void applyTestLimit(const char* name, base::Duration& limit) {
  if (std::optional<base::Duration> d = base::testMillisecondsFromEnvironment(name)) limit = *d;
}
}  // namespace

// Compilation fails if the command line's default share and the pool's default drift apart.
static_assert(kDefaultPDFMemoryShare == pdf::worker::kDefaultMemorySharePercent,
              "the command line's default share is the pool's");

base::Result<void> Components::startPDFWorkers(const std::string& workerDir, int memorySharePercent,
                                               net::Router& mux) {
  pdf::worker::PoolOptions options;
  options.workerPath = platform::joinPath(workerDir, pdf::worker::kWorkerExecutable);
  options.memorySharePercent = memorySharePercent;
  applyTestLimit("PELAGRIN_TEST_PDF_DEADLINE_MS", options.deadline);
  applyTestLimit("PELAGRIN_TEST_PDF_START_LIMIT_MS", options.startLimit);
  pdfWorkers = std::make_shared<pdf::worker::WorkerPool>(
      std::move(options), pdf::ScoringSetup{*env.clock, pol, pdfRefdata});
  mux.handle("/score-pdf", scorePDFHandler(pdfWorkers, env));
  // Nothing in this build fails here; the error path belongs to the build without the PDF side.
  return {};
}

void Components::stopPDFWorkers() {
  if (pdfWorkers) pdfWorkers->stop();
}

size_t Components::pdfDescriptorsNeeded() const {
  return pdfWorkers ? pdfWorkers->descriptorsNeeded() : 0;
}

net::Handler scorePDFHandler(std::shared_ptr<pdf::PDFScorer> scorer, const platform::Env& env) {
  // The route is built from `*scorer` before the pointer moves into the capture. Holding the
  // shared pointer in the handler keeps the scorer alive for as long as the route can use it.
  auto route = std::make_shared<const pdf::ScorePDFRoute>(*scorer, *env.clock);
  return [scorer = std::move(scorer), route](net::Request& r, net::Response& w) {
    route->serve(r, w);
  };
}

}  // namespace components
}  // namespace agent
