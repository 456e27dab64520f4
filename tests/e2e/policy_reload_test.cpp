// The policy watcher of a running agent.
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "e2e_common.h"

namespace e2e {
namespace {

// Longer than two checks of the watcher (every 2 seconds).
constexpr auto kTwoChecks = std::chrono::milliseconds(4500);

std::string policyWithWarn(int warn) {
  return R"({"ml": {"enabled": true, "ml_boost_max": 40}, "thresholds": {"block": 70, "warn": )" +
         std::to_string(warn) + "}}";
}

std::string decisionFor(int port) {
  HttpAnswer a = http(port, "POST", "/score", R"({"url":"https://example.org/"})");
  size_t at = a.body.find("\"decision\":\"");
  if (a.status != 200 || at == std::string::npos) return "status " + std::to_string(a.status);
  at += 12;
  return a.body.substr(at, a.body.find('"', at) - at);
}

int reloads(const AgentProcess& agent, const std::string& policy) {
  int n = 0;
  for (const auto& l : agent.logLines()) n += l == "reloaded policy: " + policy;
  return n;
}

TEST(PolicyReload, NewerFileReloadsBadFileKeepsOlderTimeIgnored) {
  Scratch s;
  const std::string policy = s.file("policy.json");
  const long long t0 = 1'700'000'000;
  writeFile(policy, policyWithWarn(40));
  setModTime(policy, t0);
  const int port = freePort();
  AgentProcess agent(s, agentArgs(policy, port));
  ASSERT_TRUE(waitListening(agent) && waitServing(port));
  // Heuristic 30 plus 10 from the classifier: 40 is a warning.
  EXPECT_EQ(decisionFor(port), "WARN");

  // A newer file is picked up once.
  writeFile(policy, policyWithWarn(90));
  setModTime(policy, t0 + 10);
  ASSERT_TRUE(agent.waitForLogLine("reloaded policy: " + policy));
  EXPECT_EQ(decisionFor(port), "ALLOW");
  std::this_thread::sleep_for(kTwoChecks);
  EXPECT_EQ(reloads(agent, policy), 1);

  // A newer file that does not decode keeps the policy, silently.
  writeFile(policy, R"({"thresholds": {"warn": 30.0}})");
  setModTime(policy, t0 + 20);
  std::this_thread::sleep_for(kTwoChecks);
  EXPECT_EQ(reloads(agent, policy), 1);
  EXPECT_EQ(decisionFor(port), "ALLOW");

  // Corrected, it is picked up.
  writeFile(policy, policyWithWarn(40));
  setModTime(policy, t0 + 30);
  ASSERT_TRUE(agent.waitForLog(
      [&](const std::vector<std::string>&) { return reloads(agent, policy) == 2; }));
  EXPECT_EQ(decisionFor(port), "WARN");

  // A file whose time is not later than the installed one is not loaded.
  writeFile(policy, policyWithWarn(90));
  setModTime(policy, t0 + 5);
  std::this_thread::sleep_for(kTwoChecks);
  EXPECT_EQ(reloads(agent, policy), 2);
  EXPECT_EQ(decisionFor(port), "WARN");

  agent.signal(SIGTERM);
  EXPECT_EQ(agent.waitExit(), 0);
}

}  // namespace
}  // namespace e2e
