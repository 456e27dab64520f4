// Shared set-up of the monitor tests: a captured log and a policy of the
// test's choosing, and the events of the two kernel providers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/event_delivery.h"
#include "monitor/monitor.h"
#include "platform/fake/event_tracing.h"
#include "records/policy_holder.h"
#include "support/log_capture.h"

namespace monitor::testing {

// A file creation by process `pid`.
inline platform::fake::FakeTraceEvent fileCreateEvent(uint32_t pid, std::string fileName) {
  platform::fake::FakeTraceEvent e;
  e.provider = kFileProviderGuid;
  e.id = kFileCreateEventId;
  e.eventLevel = 4;
  e.eventKeyword = 0x80;
  e.pid = pid;
  e.properties = {{"FileName", std::move(fileName)}};
  return e;
}

// The start of `image` as process `processId` (the texts as the event
// carries them).
inline platform::fake::FakeTraceEvent processStartEvent(std::string processId, std::string image,
                                                        std::string parentId = "1") {
  platform::fake::FakeTraceEvent e;
  e.provider = kProcessProviderGuid;
  e.id = kProcessStartEventId;
  e.eventLevel = 4;
  e.eventKeyword = 0x10;
  e.pid = 4;
  e.properties = {{"ImageName", std::move(image)},
                  {"ProcessID", std::move(processId)},
                  {"ParentProcessID", std::move(parentId)}};
  return e;
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.emplace();
    holder_ = std::make_shared<records::policyHolder>();
    previous_ = records::setPol(holder_);
  }
  void TearDown() override {
    useEnv(platform::systemEnv());
    records::setPol(previous_);
    log_.reset();
  }

  // The test's environment for the monitor: this machine's until the test
  // puts its fakes in (before the monitor starts or useEnv(env_)).
  platform::Env env_ = platform::systemEnv();
  // env_ with `tracing` and `processes`, to start a monitor on.
  const platform::Env& envWith(platform::EventTracing& tracing, platform::Processes& processes) {
    env_.eventTracing = &tracing;
    env_.processes = &processes;
    return env_;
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
