// A stop of a running agent whose mail searches hang at Graph: the process
// ends at once, the waiting detections are dropped and nothing is logged
// after "[shutdown] complete".
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mail_road.h"

namespace e2e {
namespace {

using Recorder = testsupport::RecordingServer;

TEST(DetectionShutdown, AStopCutsHangingMailSearchesShort) {
  // Graph takes every search and never answers.
  Recorder microsoft({kMailTokenPath, kMailSearchPath});
  microsoft.answer(200, tokenJSON("t"));
  microsoft.hold(kMailSearchPath);
  Recorder hook({"/hook"});
  hook.answer(200, "");

  RunningAgent agent;
  ASSERT_TRUE(startMailAgent(agent, microsoft, hook));
  // Four detections search at once (the pool's workers); two more wait.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(http(agent.port, "POST", "/siem/event", mailDetection("BLOCK")).status, 200);
  }
  ASSERT_TRUE(waitFor([&] { return microsoft.countOf(kMailSearchPath) == 4; }))
      << microsoft.countOf(kMailSearchPath);

  agent.process->signal(SIGTERM);
  // The process ends within the stop's own limit (15 s): cutting the
  // searches short is a small part of it. A search left to its own 15 s
  // time-out would log its failure before the last line (checked below).
  EXPECT_EQ(agent.process->waitExit(15000), 0);
  EXPECT_EQ(microsoft.countOf(kMailSearchPath), 4u);

  const std::vector<std::string> lines = agent.process->logLines();
  const auto signal =
      std::find(lines.begin(), lines.end(), "[shutdown] signal received, shutting down");
  ASSERT_NE(signal, lines.end());
  EXPECT_EQ(std::vector<std::string>(signal, lines.end()),
            (std::vector<std::string>{"[shutdown] signal received, shutting down",
                                      "[shutdown] complete"}));
}

}  // namespace
}  // namespace e2e
