// base/files.h through the system's calls, under wine.
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/time.h"

namespace base {
namespace {

// Gives each test a folder of its own under the temp directory, named by process id and test name.
// The folder is cleared before the test in case a crashed run left it, and removed afterwards.
class FilesWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pelagrin-files-" + std::to_string(::GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(FilesWindows, WriteReadAndReplace) {
  const std::string path = file("state.json");
  ASSERT_TRUE(writeFileOwnerOnly(path, "first").ok());
  EXPECT_EQ(*readFile(path), "first");
  // The replace takes the place of the file; a temporary name left by a
  // crash is removed on the way.
  ASSERT_TRUE(writeFileOwnerOnly(path + ".tmp", "left over").ok());
  ReplaceStep step = ReplaceStep::Write;
  // step is an out parameter; the error test below shows it is set to the phase at which a replace
  // failed.
  ASSERT_TRUE(writeFileReplacing(path, std::string(100000, 'x'), &step).ok());
  EXPECT_EQ(*readFile(path), std::string(100000, 'x'));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  std::string chunks;
  // readFileChunks hands the file to the callback piece by piece and returns the file's
  // modification time, which must agree with fileModTime.
  auto mod = readFileChunks(path, [&](std::string_view c) -> Result<void> {
    chunks.append(c);
    return success();
  });
  ASSERT_TRUE(mod.ok());
  EXPECT_EQ(chunks.size(), 100000u);
  EXPECT_EQ(mod->unixSeconds(), fileModTime(path)->unixSeconds());
}

// The message is "OP PATH: " and the system's text for the code (wine's
// texts differ from Windows': "File not found." for "The system cannot find
// the file specified."), the condition and the system's number kept.
TEST_F(FilesWindows, ErrorsCarryTheSystemsTextAndCondition) {
  const std::string missing = file("none.json");
  // The folder does not exist, so the system reports a missing path rather than a missing file.
  const std::string inMissingDir = file("no-dir\\x.json");
  struct Case {
    const char* name;
    Error error;
    std::string prefix;
    Code code;
    int osNumber;
  };
  const Case cases[] = {
      {"read a missing file", readFile(missing).error(), "open " + missing + ": ", Code::kNotFound,
       ERROR_FILE_NOT_FOUND},
      {"stamp of a missing file", fileModTime(missing).error(), "stat " + missing + ": ",
       Code::kNotFound, ERROR_FILE_NOT_FOUND},
      {"write in a missing folder", writeFileOwnerOnly(inMissingDir, "x").error(),
       "open " + inMissingDir + ": ", Code::kNotFound, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& message = c.error.message();
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
    EXPECT_GT(message.size(), c.prefix.size() + 1) << message;
    // Something other than digits, blanks and '#' must follow the prefix, so the system's text was
    // found rather than only a number printed.
    EXPECT_NE(message.find_first_not_of("0123456789 #", c.prefix.size()), std::string::npos)
        << message;
    EXPECT_TRUE(c.error.is(c.code));
    EXPECT_EQ(c.error.osNumber(), c.osNumber);
  }
  // Preset to a later step so the test sees the call overwrite it with the step that failed.
  ReplaceStep step = ReplaceStep::Rename;
  auto r = writeFileReplacing(inMissingDir, "x", &step);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(step, ReplaceStep::Write);
}

TEST_F(FilesWindows, AppendsGoToTheEnd) {
  const std::string path = file("agent.log");
  for (const char* line : {"one\n", "two\n"}) {
    // Each line opens the file anew, so the second write must land after the first rather than
    // over it.
    auto fd = openForAppendOwnerOnly(path);
    ASSERT_TRUE(fd.ok()) << fd.error().message();
    ASSERT_EQ(::_write(fd->get(), line, 4), 4);
    // The descriptor form of fileModTime must work on a file held open for appending.
    auto stamp = fileModTime(fd->get(), path);
    ASSERT_TRUE(stamp.ok()) << stamp.error().message();
  }
  EXPECT_EQ(*readFile(path), "one\ntwo\n");
}

}  // namespace
}  // namespace base
