/*
 * Tests the agent's log setup against a scratch ProgramData folder. Lines land in
 * Pelagrin/agent.log with a date-time prefix and owner-only permissions, and writing after
 * closeLogging opens the file again. A log folder that cannot be created is reported as an error.
 * TearDown restores the stderr sink and closes the log, so the next test starts from stderr-only
 * logging.
 */
#include "agent/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/log.h"
#include "support/test_support.h"

namespace agent {
namespace {

using testsupport::readFile;

// Points ProgramData at a scratch folder for one test.
class LoggingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    base::log::setSinks({base::log::stderrSink()});
    closeLogging();
  }
  testsupport::TempDir scratch_{"pelagrin-logging"};
  std::string dir_ = scratch_.path();
  // Stays set for the fixture's lifetime; logDir() builds its path from this variable.
  testsupport::EnvVar programData_{"ProgramData", dir_.c_str()};
};

TEST_F(LoggingTest, LinesGoToAgentLogInTheProductFolder) {
  EXPECT_EQ(logDir(), dir_ + "/Pelagrin");
  auto path = initLogging(false);
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(*path, dir_ + "/Pelagrin/agent.log");
  ASSERT_NE(logRotator(), nullptr);
  base::log::printf("[startup] logging to %s", *path);
  base::log::print("second\n");
  closeLogging();
  base::log::print("after close");  // opens the file again
  const std::string text = readFile(*path);
  // Each line must start with a yyyy/mm/dd hh:mm:ss stamp, and the newline already ending
  // "second\n" must not be doubled.
  const std::regex want("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} \\[startup\\] logging to " +
                        *path +
                        "\n"
                        "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} second\n"
                        "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} after close\n");
  EXPECT_TRUE(std::regex_match(text, want)) << text;
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  // Compares only the permission bits: read and write for the owner, nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoggingTest, FolderThatCannotBeMadeIsAnError) {
  const std::string blocker = dir_ + "/file";
  // A plain file stands where ProgramData should be a folder, so the Pelagrin folder under it
  // cannot be made.
  std::ofstream(blocker) << "x";
  ::setenv("ProgramData", blocker.c_str(), 1);
  auto path = initLogging(true);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().message(),
            "create log dir " + blocker + "/Pelagrin: mkdir " + blocker + ": not a directory");
}

}  // namespace
}  // namespace agent
