/*
 * Tests running a bare command name from one folder through newFolderCommands(...)->output. An
 * unset folder, a name with path parts, an empty name or a missing file each fail with
 * kCommandNotStarted. A run returns standard output, and a nonzero exit is an error carrying its
 * status. Output is cut at kCommandOutputCap, and a run is stopped at its limit as measured by the
 * clock passed in.
 */
#include "platform/system_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/manual_clock.h"

namespace platform {
namespace {

// The test data directory comes in as a string literal and is joined by literal concatenation.
// Each subfolder holds a dsregcmd that behaves as its test expects.
const std::string kCommands = PELAGRIN_TESTDATA_DIR "/enterprise/commands";

TEST(SystemCommands, CannotStartWithoutAFolderOrABareName) {
  struct Case {
    const char* name;
    std::string folder;
    const char* command;
    std::string message;
  };
  const Case cases[] = {
      {"no folder", "", "dsregcmd",
       "exec: \"dsregcmd\": cannot be started: no system folder is set"},
      {"path in name", kCommands + "/hybrid", "../hybrid/dsregcmd",
       "exec: \"../hybrid/dsregcmd\": cannot be started: not a command name"},
      {"empty name", kCommands + "/hybrid", "",
       "exec: \"\": cannot be started: not a command name"},
      {"missing", kCommands + "/hybrid", "quser",
       "fork/exec " + kCommands + "/hybrid/quser: no such file or directory"},
  };
  for (const auto& c : cases) {
    auto r = newFolderCommands(c.folder, base::systemClock())
                 ->output(c.command, {}, kSystemCommandLimit);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
    EXPECT_EQ(r.error().code(), base::Code::kCommandNotStarted) << c.name;
  }
}

TEST(SystemCommands, OutputArgumentsAndExitStatus) {
  auto echo = newFolderCommands(kCommands + "/echo_args", base::systemClock())
                  ->output("dsregcmd", {"/status", "a b"}, kSystemCommandLimit);
  ASSERT_TRUE(echo) << echo.error().message();
  // Each argument comes back on its own line, and the blank in "a b" stays inside one argument.
  EXPECT_EQ(*echo, "/status\na b\n");

  auto failed = newFolderCommands(kCommands + "/exit_code", base::systemClock())
                    ->output("dsregcmd", {}, kSystemCommandLimit);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "exit status 3");
  EXPECT_EQ(failed.error().code(), base::Code::kCommandExitStatus);

  auto flood = newFolderCommands(kCommands + "/flood", base::systemClock())
                   ->output("dsregcmd", {}, kSystemCommandLimit);
  ASSERT_TRUE(flood);
  // Output past the cap is dropped without failing the run, so exactly kCommandOutputCap bytes
  // return.
  EXPECT_EQ(flood->size(), kCommandOutputCap);
}

TEST(SystemCommands, KilledAtTheLimit) {
  // Real time: the command sleeps 30 s, the limit is 100 ms.
  auto start = std::chrono::steady_clock::now();
  auto r = newFolderCommands(kCommands + "/hang", base::systemClock())
               ->output("dsregcmd", {}, base::Duration(100'000'000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "context deadline exceeded");
  EXPECT_EQ(r.error().code(), base::Code::kDeadlineExceeded);
  // Well under the 30 s sleep, which shows that the command was stopped and not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  // The limit reads the clock it is given.
  testsupport::ManualClock clock{testsupport::ManualClock::Sleep::Blocks, base::Time::unix(0, 0),
                                 0};
  auto commands = newFolderCommands(kCommands + "/hang", clock);
  std::atomic<bool> done{false};
  // The manual clock moves only when this thread advances it by 1 s every 5 ms.
  // kSystemCommandLimit is reached in clock time after a short real wait.
  std::jthread mover([&] {
    while (!done) {
      clock.advance(base::Duration(1'000'000'000));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto m = commands->output("dsregcmd", {}, kSystemCommandLimit);
  // Stops the mover, and the jthread joins it when it leaves scope.
  done = true;
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().code(), base::Code::kDeadlineExceeded);
}

}  // namespace
}  // namespace platform
