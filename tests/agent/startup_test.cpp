#include "agent/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "records/policy_holder.h"
#include "support/log_capture.h"
#include "support/test_support.h"

namespace agent {
namespace {

using testsupport::EnvVar;

// The agent started in this process, on a scratch home and data folder, with
// the constant classifier (0.25 for every URL) and a policy file of its own.
class StartAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() + "/refdata");
    testsupport::writeFile(policy_, R"({"version": 42, "ml": {"enabled": true}})");
    log_.emplace();
  }
  void TearDown() override { log_.reset(); }

  agentConfig config(std::string policy) const {
    return {std::string(PELAGRIN_TESTDATA_DIR) + "/urlmodel/constant.onnx", std::move(policy),
            "127.0.0.1:0", dir_.path() + "/refdata"};
  }
  // New writes the model's dimensions to standard output.
  base::Result<startedAgent> start(const agentConfig& cfg) {
    ::testing::internal::CaptureStdout();
    auto started = startAgent(cfg);
    ::testing::internal::GetCapturedStdout();
    return started;
  }

  testsupport::TempDir dir_{"pelagrin-start"};
  const std::string policy_ = dir_.path() + "/policy.json";
  EnvVar home_{"HOME", dir_.path().c_str()};
  EnvVar programData_{"ProgramData", dir_.path().c_str()};
  std::optional<testsupport::LogCapture> log_;
};

// The policy, the classifier and the stop go through the components the
// start-up owns.
TEST_F(StartAgent, ComponentsOwnPolAndModelUntilTheyGo) {
  auto started = start(config(policy_));
  ASSERT_TRUE(started) << started.error().message();
  std::optional<startedAgent> agent(std::move(*started));
  ASSERT_NE(agent->components, nullptr);
  components::Components& parts = *agent->components;

  EXPECT_EQ(parts.pol.get()->Version, 42);
  ASSERT_NE(parts.pageScorer, nullptr);
  auto verdict = parts.pageScorer->score("https://example.com/", 0, nullptr);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->PPhish, 0.25);

  stopAgent(*agent, "[test] shutdown error: %v");
  agent->cleanup();
  auto closed = parts.model->Proba("https://example.com/");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "model not initialized");
}

TEST_F(StartAgent, PolicyThatDoesNotLoadStopsTheStart) {
  const std::string missing = dir_.path() + "/missing.json";
  auto started = start(config(missing));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(),
            "load policy " + missing + ": open " + missing + ": no such file or directory");
}

}  // namespace
}  // namespace agent
