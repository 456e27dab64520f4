// Shared set-up of the monitor tests: a captured log and a policy of the
// test's choosing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/policy.h"
#include "base/log.h"

namespace monitor::testing {

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_shared<base::log::CaptureSink>();
    base::log::setSinks({log_});
    holder_ = std::make_shared<agent::policyHolder>();
    previous_ = agent::setPol(holder_);
  }
  void TearDown() override {
    agent::setPol(previous_);
    base::log::setSinks({base::log::stderrSink()});
  }

  void installPolicy(const agent::Policy& p) { holder_->install(p); }

  // The captured lines without their date and time prefix.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::string& l : log_->lines()) out.push_back(l.size() > 20 ? l.substr(20) : l);
    return out;
  }
  void clearLog() { log_->clear(); }

 private:
  std::shared_ptr<base::log::CaptureSink> log_;
  std::shared_ptr<agent::policyHolder> holder_;
  std::shared_ptr<agent::policyHolder> previous_;
};

}  // namespace monitor::testing
