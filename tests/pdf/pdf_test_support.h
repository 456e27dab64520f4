// Clocks and log capture for the PDF tests.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/time.h"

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

// Captures the process log for the life of the object; lines come back
// without their date and time.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<base::log::CaptureSink>()) { base::log::setSinks({sink_}); }
  ~LogCapture() { base::log::setSinks({base::log::stderrSink()}); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::string& l : sink_->lines()) out.push_back(hasStamp(l) ? l.substr(20) : l);
    return out;
  }
  // The whole text without the date and time of each line.
  std::string text() const {
    std::string out;
    for (const std::string& l : lines()) out += l + "\n";
    return out;
  }
  std::vector<std::string> linesWith(const std::string& part) const {
    std::vector<std::string> out;
    for (const std::string& l : lines()) {
      if (l.find(part) != std::string::npos) out.push_back(l);
    }
    return out;
  }

 private:
  // "YYYY/MM/DD HH:MM:SS " at the start of a line.
  static bool hasStamp(const std::string& l) {
    if (l.size() < 20) return false;
    const char* shape = "dddd/dd/dd dd:dd:dd ";
    for (size_t i = 0; i < 20; ++i) {
      if (shape[i] == 'd' ? (l[i] < '0' || l[i] > '9') : l[i] != shape[i]) return false;
    }
    return true;
  }
  std::shared_ptr<base::log::CaptureSink> sink_;
};

}  // namespace pdftest

#include "agent/policy.h"
#include "pdf/pdf_route.h"
#include "pdf/pdf_scoring.h"

namespace pdftest {

// Installs `p` in a fresh process-wide policy holder for the life of the
// object.
class ScopedPolicy {
 public:
  explicit ScopedPolicy(agent::Policy p) {
    auto holder = std::make_shared<agent::policyHolder>();
    holder->install(std::move(p));
    prev_ = agent::setPol(holder);
  }
  ~ScopedPolicy() { agent::setPol(prev_); }

 private:
  std::shared_ptr<agent::policyHolder> prev_;
};

inline agent::Policy policyWith(int64_t warn, int64_t block, std::map<std::string, int64_t> penalties = {}) {
  agent::Policy p;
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
