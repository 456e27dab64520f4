// Clocks, log capture, policies and scoring hooks for the PDF tests.
#pragma once

#include <atomic>
#include <memory>

#include "base/time.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/test_support.h"

namespace pdftest {

using testsupport::LogCapture;
using testsupport::ManualClock;

}  // namespace pdftest

#include "pdf/route.h"
#include "pdf/scoring.h"
#include "records/policy_holder.h"

namespace pdftest {

// Installs `p` in a fresh process-wide policy holder for the life of the
// object.
class ScopedPolicy {
 public:
  explicit ScopedPolicy(records::Policy p) {
    auto holder = std::make_shared<records::policyHolder>(base::systemClock());
    holder->install(std::move(p));
    prev_ = records::setPol(holder);
  }
  ~ScopedPolicy() { records::setPol(prev_); }

 private:
  std::shared_ptr<records::policyHolder> prev_;
};

inline records::Policy policyWith(int64_t warn, int64_t block,
                                  std::map<std::string, int64_t> penalties = {}) {
  records::Policy p;
  p.Thresholds.Warn = warn;
  p.Thresholds.Block = block;
  p.Heuristics.PagePenalties.insert(penalties.begin(), penalties.end());
  return p;
}

}  // namespace pdftest

namespace pdftest {

// Replaces the scoring run's signal evaluation for the life of the object.
class ScopedEvaluator {
 public:
  explicit ScopedEvaluator(pdf::SignalEvaluator e) : prev_(pdf::setSignalEvaluator(std::move(e))) {}
  ~ScopedEvaluator() { pdf::setSignalEvaluator(prev_); }

 private:
  pdf::SignalEvaluator prev_;
};

// Hands the PDF side an environment with clock `c` for the life of the
// object.
class ScopedClock {
 public:
  explicit ScopedClock(const base::Clock* c) {
    env_.clock = c;
    pdf::useEnv(env_);
  }
  ~ScopedClock() { pdf::useEnv(platform::systemEnv()); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  platform::Env env_ = platform::systemEnv();
};

}  // namespace pdftest
