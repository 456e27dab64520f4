// Shared set-up of the monitor tests: a captured log, a policy of the test's
// choosing, a monitor or a rule context made on the test's environment, and
// the events of the two kernel providers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/event_delivery.h"
#include "monitor/monitor.h"
#include "monitor/rules/rule_context.h"
#include "monitor/signer.h"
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
  void SetUp() override { log_.emplace(); }
  void TearDown() override {
    monitor_.reset();
    log_.reset();
  }

  // The test's environment for the monitor: this machine's until the test
  // puts its fakes in (before the monitor or the rule context is made).
  platform::Env env_ = platform::systemEnv();
  // env_ with `tracing` and `processes`, to start a monitor on.
  const platform::Env& envWith(platform::EventTracing& tracing, platform::Processes& processes) {
    env_.eventTracing = &tracing;
    env_.processes = &processes;
    return env_;
  }

  // Makes the test's monitor on `env` (its events going to sink_ when the
  // test has set one) and starts it.
  base::Result<std::function<void()>> startInfoStealerMonitor(const platform::Env& env,
                                                              MonitorRules rules = {}) {
    monitor_.emplace(env, holder_, rules, sink_);
    return monitor_->startInfoStealerMonitor();
  }
  // A rule context on env_ with `processes`, its events going to sink_.
  RuleContext ruleContext(platform::Processes& processes) {
    env_.processes = &processes;
    return RuleContext(env_, holder_, signers(), sink_);
  }
  // The signer cache of env_'s code signatures and file stamps.
  SignerCache& signers() {
    if (!signers_) signers_.emplace(*env_.codeSignatures, *env_.fileStamps);
    return *signers_;
  }

  void installPolicy(const records::Policy& p) { holder_.install(p); }
  records::policyHolder& policy() { return holder_; }

  // The captured lines without their date and time prefix.
  std::vector<std::string> lines() const { return log_->lines(); }
  void clearLog() { log_->clear(); }

  // Where the rules' events go; empty: the monitor's own emitter.
  EventSink sink_;
  std::optional<Monitor> monitor_;

 private:
  std::optional<testsupport::LogCapture> log_;
  records::policyHolder holder_{*env_.clock};
  std::optional<SignerCache> signers_;
};

}  // namespace monitor::testing
