/*
 * Tests the command runner bound to one folder by copying this test executable into a temporary
 * folder as probe.exe and running it as a command whose side is one of the disabled tests below.
 * The runner gives back the child's output, turns a nonzero exit into an error with its status,
 * kills a child at its time limit, and refuses names it cannot start. A last case runs cmd through
 * the machine's own runner.
 */
#include "platform/system_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

// The children's sides, run by a copy of this executable as the command.
TEST(WindowsSystemCommandsChild, DISABLED_ChildPrints) {
  std::fputs("child says hello\n", stdout);
  std::fflush(stdout);
}
TEST(WindowsSystemCommandsChild, DISABLED_ChildFails) {
  // _Exit skips exit handlers and does not flush stdio, so the flush comes first and the exit code
  // stays 3 without gtest's normal ending.
  std::fflush(stdout);
  std::_Exit(3);
}
TEST(WindowsSystemCommandsChild, DISABLED_ChildHangs) { ::Sleep(60000); }

class WindowsSystemCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runner finds commands only in dir_, so the executable must be there under the name the
    // tests use; FALSE overwrites a copy that is already there.
    ASSERT_TRUE(::CopyFileW(wintest::testExecutable().c_str(),
                            wintest::pathOf(dir_.file("probe.exe")).c_str(), FALSE));
  }
  base::Result<std::string> run(const char* child, base::Duration limit = kSystemCommandLimit) {
    // The bare name "probe" is resolved in dir_, where SetUp put probe.exe.
    return commands_->output("probe",
                             {"--gtest_also_run_disabled_tests",
                              std::string("--gtest_filter=WindowsSystemCommandsChild.") + child},
                             limit);
  }

  wintest::TempDir dir_;
  // Declared after dir_, so dir_ exists before its path is taken here, and commands_ is destroyed
  // before the folder is removed.
  std::shared_ptr<SystemCommands> commands_ = newFolderCommands(dir_.path(), base::systemClock());
};

TEST_F(WindowsSystemCommands, OutputExitStatusAndLimit) {
  auto out = run("DISABLED_ChildPrints");
  ASSERT_TRUE(out) << out.error().message();
  // A find, not an equality check, because gtest's own report surrounds the child's line.
  EXPECT_NE(out->find("child says hello"), std::string::npos) << *out;

  auto failed = run("DISABLED_ChildFails");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "exit status 3");
  EXPECT_TRUE(failed.error().is(base::Code::kCommandExitStatus));

  // Killed at the limit, long before it would end by itself.
  auto hung = run("DISABLED_ChildHangs", std::chrono::milliseconds(300));
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().message(), "context deadline exceeded");
  EXPECT_TRUE(hung.error().is(base::Code::kDeadlineExceeded));
}

TEST_F(WindowsSystemCommands, CommandsThatCannotStart) {
  const struct {
    const char* name;
    std::string command;
    std::shared_ptr<SystemCommands> commands;
  } rows[] = {
      {"missing", "nosuch", commands_},
      {"a path", "..\\probe", commands_},
      {"a drive", "C:probe", commands_},
      {"no folder", "probe", newFolderCommands("", base::systemClock())},
  };
  // Each row must fail before any process starts, with kCommandNotStarted rather than an exit
  // status: a name not in the folder, one leaving it by "..", one naming a drive, and a runner
  // with no folder.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = row.commands->output(row.command, {}, kSystemCommandLimit);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(base::Code::kCommandNotStarted)) << r.error().message();
  }
}

// This machine's runs what the system folder holds.
TEST(WindowsSystemCommandsMachine, RunsFromTheSystemFolder) {
  // cmd is found in the system folder, and /c makes it run the echo and end.
  auto out = systemCommands().output("cmd", {"/c", "echo from-cmd"}, kSystemCommandLimit);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_NE(out->find("from-cmd"), std::string::npos) << *out;
}

}  // namespace
}  // namespace platform
