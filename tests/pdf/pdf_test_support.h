// Clocks, log capture, policies and what a scoring run reads, for the PDF
// tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/time.h"
#include "net/http/server.h"
#include "pdf/job.h"
#include "pdf/route.h"
#include "pdf/scoring.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/test_support.h"

namespace pdftest {

using testsupport::LogCapture;
using testsupport::ManualClock;

inline records::Policy policyWith(int64_t warn, int64_t block,
                                  std::map<std::string, int64_t> penalties = {}) {
  records::Policy p;
  p.Thresholds.Warn = warn;
  p.Thresholds.Block = block;
  p.Heuristics.PagePenalties.insert(penalties.begin(), penalties.end());
  return p;
}

// What the PDF side reads in a test: a policy holder of its own, reference
// data (none until the test hands it a handle or a snapshot), a clock (the
// system's unless the test sets one) and the pipeline (the signals of the
// table unless the test replaces them).
struct Scoring {
  explicit Scoring(records::Policy p = {}) { pol.install(std::move(p)); }
  Scoring(const Scoring&) = delete;
  Scoring& operator=(const Scoring&) = delete;

  const base::Clock* clock = &base::systemClock();
  records::policyHolder pol{base::systemClock()};
  refdata::RefdataHolder pdfRefdata;
  pdf::Pipeline pipeline;

  pdf::ScoringSetup setup() const { return {*clock, pol, pdfRefdata, pipeline}; }
  // scorePDFBytes of the document.
  records::scoreResp score(std::string_view body, std::string sourceURL, std::string sourceFilename,
                           bool jsScoringEnabled) const {
    return pdf::scorePDFBytes(setup(), pdf::PDFJob{body, std::move(sourceURL),
                                                   std::move(sourceFilename), jsScoringEnabled});
  }
  // The "/score-pdf" route on the in-process scorer.
  void serve(net::Request& r, net::Response& w) const {
    pdf::InProcessScorer scorer(setup());
    pdf::ScorePDFRoute(scorer, *clock).serve(r, w);
  }
};

}  // namespace pdftest
