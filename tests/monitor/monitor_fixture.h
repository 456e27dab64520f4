// Shared set-up of the monitor tests: a captured log and a policy of the
// test's choosing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/policy_holder.h"
#include "support/test_support.h"

namespace monitor::testing {

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.emplace();
    holder_ = std::make_shared<records::policyHolder>();
    previous_ = records::setPol(holder_);
  }
  void TearDown() override {
    records::setPol(previous_);
    log_.reset();
  }

  void installPolicy(const records::Policy& p) { holder_->install(p); }

  // The captured lines without their date and time prefix.
  std::vector<std::string> lines() const { return log_->lines(); }
  void clearLog() { log_->clear(); }

 private:
  std::optional<testsupport::LogCapture> log_;
  std::shared_ptr<records::policyHolder> holder_;
  std::shared_ptr<records::policyHolder> previous_;
};

}  // namespace monitor::testing
