// The harness itself: a test binary killed with SIGKILL in the middle of
// its tests leaves none of the processes it started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_common.h"
#include "pdf_worker_support.h"

namespace e2e {
namespace {

constexpr const char* kPidFileEnv = "PELAGRIN_E2E_PID_FILE";

// Run only by the test below, in a copy of this binary: starts an agent,
// has it start its PDF workers, writes the pids of the agent and its
// children to the file named by kPidFileEnv and waits to be killed.
TEST(Harness, DISABLED_StartsAnAgentAndWaits) {
  const char* file = std::getenv(kPidFileEnv);
  if (file == nullptr) GTEST_SKIP() << "run by Harness.KilledTestBinaryLeavesNoProcess";
  RunningAgent agent;
  ASSERT_TRUE(agent.start()) << agent.process->stderrText();
  ASSERT_EQ(
      http(agent.port, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/a.pdf"))
          .status,
      200);
  std::string pids = std::to_string(agent.process->pid());
  for (pid_t child : childrenOf(agent.process->pid())) pids += " " + std::to_string(child);
  const std::string tmp = std::string(file) + ".tmp";
  writeFile(tmp, pids);
  ASSERT_EQ(std::rename(tmp.c_str(), file), 0);
  for (;;) ::pause();
}

TEST(Harness, KilledTestBinaryLeavesNoProcess) {
  Scratch s;
  const std::string pidFile = s.file("pids");
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::setenv(kPidFileEnv, pidFile.c_str(), 1);
    const char* argv[] = {"e2e_tests", "--gtest_filter=Harness.DISABLED_StartsAnAgentAndWaits",
                          "--gtest_also_run_disabled_tests", nullptr};
    ::execv("/proc/self/exe", const_cast<char**>(argv));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // Killed and reaped however the test ends.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      int st = 0;
      ::waitpid(pid, &st, 0);
    }
  } reaper{child};

  std::string text;
  for (int waited = 0; waited < kPatienceMs && (text = readFile(pidFile)).empty(); waited += 20) {
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, WNOHANG), 0) << "the child test ended first";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<pid_t> started;
  std::istringstream in(text);
  for (pid_t p; in >> p;) started.push_back(p);
  // The agent and at least one PDF worker.
  ASSERT_GE(started.size(), 2u) << text;

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  for (pid_t p : started) EXPECT_TRUE(waitGone(p, kPatienceMs)) << p;
}

}  // namespace
}  // namespace e2e
