// Clocks, log capture, policies and scoring hooks for the PDF tests.
#pragma once

#include <atomic>
#include <memory>

#include "base/time.h"
#include "support/test_support.h"

namespace pdftest {

// A clock that moves only when told to.
class ManualClock : public base::Clock {
 public:
  base::Time now() const override { return base::Time{1'700'000'000'000'000'000 + mono_.load()}; }
  int64_t monoNanos() const override { return mono_.load(); }
  bool sleepFor(base::Duration d, std::stop_token) const override {
    mono_ += d.count();
    return true;
  }
  void advance(base::Duration d) { mono_ += d.count(); }

 private:
  mutable std::atomic<int64_t> mono_{1'000'000'000};
};

// A clock that jumps `step` forward every time it is read.
class JumpingClock : public ManualClock {
 public:
  explicit JumpingClock(base::Duration step) : step_(step) {}
  int64_t monoNanos() const override {
    int64_t v = ManualClock::monoNanos();
    const_cast<JumpingClock*>(this)->advance(step_);
    return v;
  }

 private:
  base::Duration step_;
};

using testsupport::LogCapture;

}  // namespace pdftest

#include "pdf/route.h"
#include "pdf/scoring.h"
#include "records/policy.h"

namespace pdftest {

// Installs `p` in a fresh process-wide policy holder for the life of the
// object.
class ScopedPolicy {
 public:
  explicit ScopedPolicy(records::Policy p) {
    auto holder = std::make_shared<records::policyHolder>();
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
  p.Heuristics.PagePenalties = std::move(penalties);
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

// Sets the PDF clock for the life of the object.
class ScopedClock {
 public:
  explicit ScopedClock(const base::Clock* c) { pdf::setPDFClock(c); }
  ~ScopedClock() { pdf::setPDFClock(nullptr); }
};

}  // namespace pdftest
