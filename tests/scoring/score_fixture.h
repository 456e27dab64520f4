// Shared set-up of the scoring tests: a policy installed in a private holder,
// a captured log, a scripted classifier and a clock moved by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "records/policy_holder.h"
#include "scoring/frame.h"
#include "scoring/score.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/test_env.h"

namespace scoring::testing {

class ScoringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.emplace();
    scorer_.emplace(env_, pol_, [this](std::string_view url) -> base::Result<double> {
      std::lock_guard lock(classifierMu_);
      ++classifierCalls_;
      lastClassified_ = std::string(url);
      clock_.advance(base::Duration(classifierNanos_));
      if (classifierFails_) return base::Error("model not initialized");
      return proba_;
    });
  }
  void TearDown() override {
    scorer_.reset();
    log_.reset();
  }

  // Installs p as the current policy.
  void install(const records::Policy& p) { pol_.install(p); }
  const PageScorer& scorer() const { return *scorer_; }

  // The log lines without their date-and-time prefix.
  std::vector<std::string> lines() const { return log_->lines(); }
  void clearLog() { log_->clear(); }

  records::scoreResp run(std::string_view url, int64_t heur,
                         const records::PageSignals* sig = nullptr) {
    auto r = scorer_->score(url, heur, sig);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : records::scoreResp{};
  }

  std::mutex classifierMu_;  // requests may run on several threads
  testsupport::ManualClock clock_;
  platform::Env env_ = testsupport::envWithClock(clock_);
  double proba_ = 0;
  bool classifierFails_ = false;
  int64_t classifierNanos_ = 0;
  int classifierCalls_ = 0;
  std::string lastClassified_;

 private:
  records::policyHolder pol_{clock_};
  std::optional<PageScorer> scorer_;
  std::optional<testsupport::LogCapture> log_;
};

// A context for calling one stage directly, with policy p.
inline ScoreContext contextWith(const records::Policy& p) {
  ScoreContext c;
  c.cfg = records::snapshotOf(p);
  return c;
}

}  // namespace scoring::testing
