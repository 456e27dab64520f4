// A stop of an agent whose SIEM road hangs: a flush to a webhook that
// answers after the send time-out, and events waiting on a token endpoint
// that never answers. The process ends within its stop limit and grace,
// nothing is logged after "[shutdown] complete", and every accepted event is
// still queued.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mail_road.h"

namespace e2e {
namespace {

using Recorder = testsupport::RecordingServer;

// The stop limit the tests give the agent, and the grace of the enterprise
// side's stop after it (its default). A stop that works ends far within
// three times their sum; one that waits for a send or a token request
// (15 s and 10 s by default, 5 s here) does not.
constexpr int kStopLimitMs = 1000;
constexpr int kStopGraceMs = 2000;
constexpr int kExitBoundMs = 3 * (kStopLimitMs + kStopGraceMs);

std::vector<std::string> queueFiles(const RunningAgent& agent) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(agent.configDir() + "/siem_queue", ec))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Sends SIGTERM and waits for the exit; the time it took in `tookMs`.
int stopAndTime(RunningAgent& agent, long long& tookMs) {
  const auto t0 = std::chrono::steady_clock::now();
  agent.process->signal(SIGTERM);
  const int status = agent.process->waitExit();
  tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  return status;
}

// The log from the signal on ends with "[shutdown] complete".
::testing::AssertionResult endsWithComplete(const std::vector<std::string>& lines) {
  const auto signal =
      std::find(lines.begin(), lines.end(), "[shutdown] signal received, shutting down");
  if (signal == lines.end()) return ::testing::AssertionFailure() << "no signal line";
  if (lines.back() != "[shutdown] complete") {
    std::string tail;
    for (auto it = signal; it != lines.end(); ++it) tail += *it + "\n";
    return ::testing::AssertionFailure() << "after the signal:\n" << tail;
  }
  return ::testing::AssertionSuccess();
}

TEST(SIEMStop, AStopDuringAFlushEndsAtOnceAndKeepsTheQueue) {
  Recorder hook({"/hook"});
  hook.answer(200, "");
  hook.hold("/hook");  // answers only after the agent has gone

  RunningAgent agent;
  std::filesystem::create_directories(agent.configDir() + "/siem_queue");
  writeFile(agent.configDir() + "/siem_config.json",
            R"({"webhookUrl":")" + hook.base() + R"(/hook"})");
  const std::vector<std::string> queued = {"1765800000000000001.json", "1765800000000000002.json",
                                           "1765800000000000003.json"};
  for (const auto& name : queued) {
    writeFile(agent.configDir() + "/siem_queue/" + name,
              R"({"event":"block","n":")" + name + "\"}");
  }
  ASSERT_TRUE(agent.start({{"PELAGRIN_TEST_SHUTDOWN_LIMIT_MS", std::to_string(kStopLimitMs)},
                           {"PELAGRIN_TEST_RETRY_INTERVAL_MS", "100"}}))
      << agent.process->stderrText();
  // The flusher's first pass is under way: its first send waits.
  ASSERT_TRUE(waitFor([&] { return hook.countOf("/hook") == 1; }, kPatienceMs));

  long long took = 0;
  EXPECT_EQ(stopAndTime(agent, took), 0);
  EXPECT_LT(took, kExitBoundMs);
  EXPECT_EQ(queueFiles(agent), queued);
  EXPECT_EQ(hook.countOf("/hook"), 1u);
  EXPECT_TRUE(endsWithComplete(agent.process->logLines()));
}

TEST(SIEMStop, EventsWaitingOnAHungTokenEndpointStayQueued) {
  Recorder microsoft({kMailTokenPath});
  microsoft.answer(200, tokenJSON("t"));
  microsoft.hold(kMailTokenPath);  // never answers while the agent lives
  Recorder hook({"/hook"});
  hook.answer(200, "");

  RunningAgent agent;
  ASSERT_TRUE(agent.start({{"PELAGRIN_MICROSOFT_BASE_URL", microsoft.base()},
                           {"PELAGRIN_TEST_SHUTDOWN_LIMIT_MS", std::to_string(kStopLimitMs)},
                           {"PELAGRIN_TEST_SIEM_TIMEOUT_MS", "5000"},
                           {"PELAGRIN_TEST_TOKEN_TIMEOUT_MS", "5000"}}))
      << agent.process->stderrText();
  ASSERT_EQ(http(agent.port, "POST", "/siem/config",
                 R"({"webhookUrl":")" + hook.base() +
                     R"(/hook","oauth2TenantId":"tenant-a","oauth2ClientId":"client",)"
                     R"("oauth2ClientSecret":"s3cret"})")
                .status,
            200);

  // Six events: the first asks for the token, the others wait for it.
  constexpr int kEvents = 6;
  std::vector<HttpAnswer> answers(kEvents);
  std::vector<std::thread> posts;
  for (int i = 0; i < kEvents; ++i) {
    posts.emplace_back([&, i] {
      answers[i] = http(agent.port, "POST", "/siem/event",
                        R"({"event":"block","n":)" + std::to_string(i) + "}");
    });
  }
  const bool asked = waitFor([&] { return microsoft.countOf(kMailTokenPath) == 1; }, kPatienceMs);
  // Time for the other requests to reach their wait; a request still on its
  // way is answered all the same (the stop waits for it).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  long long took = 0;
  const int status = stopAndTime(agent, took);
  for (auto& t : posts) t.join();
  ASSERT_TRUE(asked);
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, kExitBoundMs);
  // Every event was answered as queued, and is.
  for (int i = 0; i < kEvents; ++i) {
    EXPECT_EQ(answers[i].status, 200) << i;
    EXPECT_NE(answers[i].body.find(R"("status":"queued")"), std::string::npos) << answers[i].body;
  }
  const std::vector<std::string> files = queueFiles(agent);
  ASSERT_EQ(files.size(), static_cast<size_t>(kEvents));
  std::vector<bool> seen(kEvents, false);
  for (const auto& f : files) {
    const std::string body = readFile(agent.configDir() + "/siem_queue/" + f);
    for (int i = 0; i < kEvents; ++i) {
      if (body.find(R"("n":)" + std::to_string(i) + ",") != std::string::npos) seen[i] = true;
    }
  }
  EXPECT_EQ(seen, std::vector<bool>(kEvents, true));
  EXPECT_EQ(hook.countOf("/hook"), 0u);
  EXPECT_EQ(microsoft.countOf(kMailTokenPath), 1u);
  EXPECT_TRUE(endsWithComplete(agent.process->logLines()));
}

// Queue files swapped, in the middle of a pass against a slow webhook, for
// a link to a file outside the folder, a named pipe and a second name of
// that file: none of them is read or sent, the files after them are, the
// pipe holds neither the passes nor the stop, and each is logged once.
TEST(SIEMStop, FilesSwappedDuringAPassAreNotReadAndTheStopHolds) {
  Recorder hook({"/hook"});
  hook.answer(200, "");
  hook.hold("/hook");  // the first send waits while the files are swapped

  RunningAgent agent;
  const std::string queue = agent.configDir() + "/siem_queue";
  std::filesystem::create_directories(queue);
  const std::string outside = agent.scratch.file("outside.json");
  writeFile(outside, R"({"secret":"root:x:0:0"})");
  writeFile(agent.configDir() + "/siem_config.json",
            R"({"webhookUrl":")" + hook.base() + R"(/hook"})");
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) {
    names.push_back("176580000000000000" + std::to_string(i) + ".json");
    writeFile(queue + "/" + names.back(), R"({"event":"block","n":)" + std::to_string(i) + "}");
  }
  ASSERT_TRUE(agent.start({{"PELAGRIN_TEST_SHUTDOWN_LIMIT_MS", std::to_string(kStopLimitMs)},
                           {"PELAGRIN_TEST_RETRY_INTERVAL_MS", "100"}}))
      << agent.process->stderrText();
  ASSERT_TRUE(waitFor([&] { return hook.countOf("/hook") == 1; }, kPatienceMs));
  const std::string at = queue + "/";
  for (int i : {1, 2, 3}) std::filesystem::remove(at + names[i]);
  ASSERT_EQ(::symlink(outside.c_str(), (at + names[1]).c_str()), 0);
  ASSERT_EQ(::mkfifo((at + names[2]).c_str(), 0600), 0);
  ASSERT_EQ(::link(outside.c_str(), (at + names[3]).c_str()), 0);
  hook.release();

  // The rest of the pass: the files after the swapped ones go out.
  ASSERT_TRUE(waitFor([&] { return hook.countOf("/hook") == 3; }, kPatienceMs));
  ASSERT_TRUE(agent.process->waitForLog([](const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
             return l.rfind("[siem][queue] WARNING: ignoring ", 0) == 0;
           }) == 3;
  }));
  // Time for later passes (every 100 ms) to meet the same three entries;
  // however few there are, none may log them again.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  long long took = 0;
  EXPECT_EQ(stopAndTime(agent, took), 0);
  EXPECT_LT(took, kExitBoundMs);
  std::vector<std::string> bodies;
  for (const auto& r : hook.requests()) bodies.push_back(r.body);
  ASSERT_EQ(bodies.size(), 3u);
  for (size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(bodies[i].find("root:x"), std::string::npos) << bodies[i];
    EXPECT_NE(bodies[i].find(R"("n":)" + std::to_string(i == 0 ? 1 : i + 4)), std::string::npos)
        << bodies[i];
  }
  EXPECT_EQ(queueFiles(agent), (std::vector<std::string>{names[1], names[2], names[3]}));
  const auto lines = agent.process->logLines();
  for (int i : {1, 2, 3}) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                              return l.rfind("[siem][queue] WARNING: ignoring " + names[i], 0) == 0;
                            }),
              1)
        << names[i];
  }
  EXPECT_TRUE(endsWithComplete(lines));
}

}  // namespace
}  // namespace e2e
