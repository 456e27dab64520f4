/*
 * Tests runAsService against a fake service control manager. It checks the statuses reported, the
 * handling of stop, shutdown, interrogate and unknown control commands, and what happens when the
 * request stream ends, when the start function fails, and when the dispatcher fails. The fixture's
 * start() records the config it receives, serves an empty router on a loopback port, and counts
 * clean-up calls, so tests can check that start saw the given config and that clean-up ran once.
 * One test checks that detection tasks end while the stop is still pending. The last uses the real
 * system service control on a machine not running as a service.
 */
#include "agent/service.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "enterprise/enterprise.h"
#include "platform/env.h"
#include "platform/fake/service_control.h"
#include "records/policy_holder.h"
#include "support/log_capture.h"

namespace agent {
namespace {

using platform::ServiceState;
using platform::ServiceStatus;
using platform::fake::FakeServiceControl;

// The four statuses of a normal run, in order; only Running accepts stop and shutdown commands.
const ServiceStatus kStartPending{ServiceState::StartPending, 0, 0, 0};
const ServiceStatus kRunning{ServiceState::Running,
                             platform::kAcceptStop | platform::kAcceptShutdown, 0, 0};
const ServiceStatus kStopPending{ServiceState::StopPending, 0, 0, 0};
const ServiceStatus kStopped{ServiceState::Stopped, 0, 0, 0};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { log_.emplace(); }
  void TearDown() override { log_.reset(); }

  // A start that serves nothing on a loopback port and counts clean-ups;
  // the agent it starts has components with `side` as their enterprise
  // side, or none without one.
  StartFunction start(std::shared_ptr<enterprise::Enterprise> side = nullptr) {
    // Captures this, so the returned function must not outlive the fixture.
    return [this, side](const agentConfig& cfg) -> base::Result<startedAgent> {
      startedWith_ = cfg;
      std::shared_ptr<components::Components> parts;
      // Without an enterprise side, the started agent has null components.
      if (side) {
        parts = std::make_shared<components::Components>(platform::systemEnv());
        parts->enterprise = side;
      }
      net::ServerOptions o;
      o.address = "127.0.0.1:0";
      auto server = std::make_unique<net::Server>(std::make_shared<net::Router>(), o);
      auto r = server->start();
      // A server that fails to start becomes the start's error.
      if (!r) return r.error();
      // The lambda is the clean-up that the stop path runs; cleanups_ counts how many times it
      // ran.
      return startedAgent{parts, std::move(server), [this] { ++cleanups_; }, kShutdownLimit};
    };
  }
  std::vector<std::string> lines() const { return log_->lines(); }
  // Runs the dispatcher inline and returns the reported exit. A missing exit is flagged and
  // becomes {true, 999}, so the caller's comparison also fails.
  platform::ServiceExit runService(FakeServiceControl& scm, StartFunction s) {
    runAsService(scm, kServiceName, cfg_, std::move(s));
    EXPECT_TRUE(scm.exit().has_value());
    return scm.exit().value_or(platform::ServiceExit{true, 999});
  }

  // Passed through unchanged; tests compare startedWith_ against it.
  const agentConfig cfg_{"m.onnx", "p.json", "127.0.0.1:0", "refdata"};
  std::optional<agentConfig> startedWith_;
  int cleanups_ = 0;
  std::optional<testsupport::LogCapture> log_;
};

TEST_F(ServiceTest, StopAndShutdownEndTheService) {
  struct Case {
    const char* name;
    uint32_t command;
    std::string line;
  };
  const Case cases[] = {
      {"stop", platform::kServiceStop, "[service] received 1, shutting down"},
      {"shutdown", platform::kServiceShutdown, "[service] received 5, shutting down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_->clear();
    cleanups_ = 0;
    FakeServiceControl scm;
    scm.send(c.command);
    scm.send(platform::kServiceStop);  // never taken: the first one ends the loop
    // A clean stop reports exit {false, 0}, with no service-specific code.
    EXPECT_EQ(runService(scm, start()), (platform::ServiceExit{false, 0}));
    EXPECT_EQ(scm.statuses(),
              (std::vector<ServiceStatus>{kStartPending, kRunning, kStopPending, kStopped}));
    EXPECT_EQ(scm.requestsTaken(), 1u);
    // The log line gives the raw command number: 1 for stop, 5 for shutdown.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "[service] starting under SCM as \"PelagrinAgent\"", c.line}));
    EXPECT_EQ(cleanups_, 1);
    EXPECT_EQ(startedWith_, cfg_);
    EXPECT_EQ(scm.runNames(), std::vector<std::string>{"PelagrinAgent"});
  }
}

TEST_F(ServiceTest, DetectionTasksEndBeforeTheStopIsReported) {
  FakeServiceControl scm;
  std::mutex mu;
  std::condition_variable cv;
  bool running = false;
  std::optional<size_t> statusesAtEnd;
  static const records::policyHolder pol{base::systemClock()};
  auto side = std::make_shared<enterprise::Enterprise>(
      platform::systemEnv(), enterprise::Options{}, pol, nullptr,
      [&](const std::string&, std::stop_token stop) {
        std::unique_lock l(mu);
        running = true;
        cv.notify_all();
        std::condition_variable_any untilStopped;
        // The predicate is never true, so only a stop request ends this wait.
        untilStopped.wait(l, stop, [] { return false; });
        statusesAtEnd = scm.statuses().size();
      });
  side->detections().start();
  side->detections().submit("{}");
  std::jthread dispatcher([&] { runAsService(scm, kServiceName, cfg_, start(side)); });
  // Waits for Running before sending stop, so the stop arrives while the service is running.
  ASSERT_TRUE(scm.waitForState(ServiceState::Running));
  {
    std::unique_lock l(mu);
    // Also waits until the detection task is inside its wait, so the stop has a running task to
    // end.
    cv.wait(l, [&] { return running; });
  }
  scm.send(platform::kServiceStop);
  dispatcher.join();
  side->detections().stop();
  // The task ended while the stop was pending, not after it was reported.
  std::lock_guard l(mu);
  // Three statuses (StartPending, Running, StopPending) means the task ended before Stopped was
  // reported.
  EXPECT_EQ(statusesAtEnd, 3u);
  EXPECT_EQ(scm.statuses(),
            (std::vector<ServiceStatus>{kStartPending, kRunning, kStopPending, kStopped}));
}

TEST_F(ServiceTest, InterrogateReportsTheStatusItCameWith) {
  FakeServiceControl scm;
  const ServiceStatus asked{ServiceState::Running, platform::kAcceptStop, 3, 7};
  // An interrogate request carries a status, and the service reports that same status back,
  // including the values 3 and 7.
  scm.send(platform::ServiceRequest{platform::kServiceInterrogate, asked});
  scm.send(platform::kServiceStop);
  EXPECT_EQ(runService(scm, start()), (platform::ServiceExit{false, 0}));
  EXPECT_EQ(scm.statuses(),
            (std::vector<ServiceStatus>{kStartPending, kRunning, asked, kStopPending, kStopped}));
  EXPECT_EQ(cleanups_, 1);
}

TEST_F(ServiceTest, UnexpectedCommandsAreLoggedAndIgnored) {
  FakeServiceControl scm;
  scm.send(platform::kServicePause);
  // An unknown number is logged and ignored, just like Pause, which logs as 2.
  scm.send(128);
  scm.send(platform::kServiceStop);
  EXPECT_EQ(runService(scm, start()), (platform::ServiceExit{false, 0}));
  EXPECT_EQ(lines(), (std::vector<std::string>{"[service] starting under SCM as \"PelagrinAgent\"",
                                               "[service] unexpected control command: 2",
                                               "[service] unexpected control command: 128",
                                               "[service] received 1, shutting down"}));
  EXPECT_EQ(scm.statuses(),
            (std::vector<ServiceStatus>{kStartPending, kRunning, kStopPending, kStopped}));
}

TEST_F(ServiceTest, EndOfTheRequestStreamStopsQuietly) {
  FakeServiceControl scm;
  // Closing the stream with no requests ends the loop like a stop, but logs no "received" line.
  scm.closeRequests();
  EXPECT_EQ(runService(scm, start()), (platform::ServiceExit{false, 0}));
  EXPECT_EQ(scm.statuses(),
            (std::vector<ServiceStatus>{kStartPending, kRunning, kStopPending, kStopped}));
  EXPECT_EQ(lines(), std::vector<std::string>{"[service] starting under SCM as \"PelagrinAgent\""});
  EXPECT_EQ(cleanups_, 1);
}

TEST_F(ServiceTest, RunningServiceWaitsForItsStop) {
  FakeServiceControl scm;
  std::jthread dispatcher([&] { runAsService(scm, kServiceName, cfg_, start()); });
  ASSERT_TRUE(scm.waitForState(ServiceState::Running));
  // While the service runs, no exit has been reported and clean-up has not run.
  EXPECT_FALSE(scm.exit().has_value());
  EXPECT_EQ(cleanups_, 0);
  scm.send(platform::kServiceStop);
  dispatcher.join();
  EXPECT_EQ(scm.exit(), (platform::ServiceExit{false, 0}));
  EXPECT_EQ(cleanups_, 1);
}

TEST_F(ServiceTest, FailedStartStopsWithServiceSpecificCode) {
  FakeServiceControl scm;
  StartFunction failing = [](const agentConfig& cfg) -> base::Result<startedAgent> {
    return base::Error("load model " + cfg.modelPath + ": open m.onnx: no such file or directory");
  };
  // A failed start goes straight from StartPending to Stopped with service-specific code 1; no
  // agent was started, so no clean-up runs.
  EXPECT_EQ(runService(scm, failing), (platform::ServiceExit{true, 1}));
  EXPECT_EQ(scm.statuses(), (std::vector<ServiceStatus>{kStartPending, kStopped}));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[service] starting under SCM as \"PelagrinAgent\"",
                         "[service] startup failed: load model m.onnx: open m.onnx: no such "
                         "file or directory"}));
  EXPECT_EQ(cleanups_, 0);
}

TEST_F(ServiceTest, DispatcherFailureIsLogged) {
  FakeServiceControl scm;
  // When the dispatcher fails, the service body never runs: no exit is reported and start is never
  // called.
  scm.runError = base::Error("the dispatcher is down");
  runAsService(scm, kServiceName, cfg_, start());
  EXPECT_FALSE(scm.exit().has_value());
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"[service] starting under SCM as \"PelagrinAgent\"",
                                      "[service] service run failed: the dispatcher is down"}));
  EXPECT_FALSE(startedWith_.has_value());
}

TEST_F(ServiceTest, ThisMachineRunsNoServices) {
  // Uses the real service control. This process was not started by the service manager, so
  // isService is false and run fails without calling start.
  auto& scm = platform::systemServiceControl();
  auto is = scm.isService();
  ASSERT_TRUE(is.ok());
  EXPECT_FALSE(*is);
  pelagrinService service(cfg_, start());
  auto r = scm.run(kServiceName, service);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "not started by the service control manager");
  EXPECT_FALSE(startedWith_.has_value());
}

}  // namespace
}  // namespace agent
