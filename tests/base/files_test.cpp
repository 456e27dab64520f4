/*
 * Tests the file helpers on real files in scratch folders: reading, the two writers, the replace
 * that goes through a "<path>.tmp" name, modification times, and reads from an open descriptor.
 * Errors are checked by their full message (the operation and path, then the errno text) and by
 * the condition code they carry. The replacing writer must leave no temporary behind, whether it
 * succeeds or fails. It must also report the step that failed through an optional ReplaceStep.
 */
#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/unique_fd.h"
#include "support/test_support.h"

namespace {

// Keeps only the permission bits, so a regular file written as 0600 compares equal to 0600. A stat
// failure gives 0, which matches no mode tested here.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(Files, ReadMissingNamesThePathAndKeepsTheCode) {
  testsupport::TempDir dir;
  auto r = base::readFile(dir.file("none"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "open " + dir.file("none") + ": no such file or directory");
  EXPECT_TRUE(r.error().is(base::Code::kNotFound));
}

TEST(Files, WritersLeaveTheWholeTextOwnerOnly) {
  using Writer = base::Result<void> (*)(const std::string&, std::string_view);
  struct Row {
    const char* name;
    Writer write;
  };
  // The replacing writer goes through a lambda because its optional third parameter, the step
  // pointer, keeps its address from fitting Writer. A lambda with no capture converts to that
  // pointer.
  for (const Row& r : {Row{"in place", &base::writeFileOwnerOnly},
                       Row{"replacing", [](const std::string&p, std::string_view d) {
                             return base::writeFileReplacing(p, d);
                           }}}) {
    testsupport::TempDir dir;
    const std::string path = dir.file("f.json");
    testsupport::writeFile(path, "an older and much longer text");
    // Starting at 0644 shows that the writer sets owner-only access itself rather than keeping the
    // old mode.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // Eight bytes with a NUL inside, shorter than the old text. A writer that stopped at the NUL,
    // or left the old tail in place, would fail the read back.
    ASSERT_TRUE(r.write(path, std::string("new\0text", 8)).ok()) << r.name;
    EXPECT_EQ(*base::readFile(path), std::string("new\0text", 8)) << r.name;
    EXPECT_EQ(modeOf(path), 0600u) << r.name;
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << r.name;
  }
}

TEST(Files, FailedReplaceKeepsTheOldFileAndNoTemporary) {
  testsupport::TempDir dir;
  // A folder in the way: the rename fails, the temporary file goes.
  const std::string path = dir.file("busy");
  // A folder at the target name makes the rename of the temporary onto it fail with EISDIR. The
  // folder and its content must come through unchanged.
  std::filesystem::create_directory(path);
  testsupport::writeFile(path + "/inside", "kept");
  auto r = base::writeFileReplacing(path, "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "rename " + path + ".tmp " + path + ": is a directory");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_EQ(testsupport::readFile(path + "/inside"), "kept");
  // A missing folder: nothing is made.
  auto missing = base::writeFileReplacing(dir.file("no/such"), "x");
  ASSERT_FALSE(missing.ok());
  // With no parent folder the writer fails with the not-found condition and creates no folder.
  EXPECT_TRUE(missing.error().is(base::Code::kNotFound));
}

TEST(Files, ReplacingNeverWritesThroughWhatIsAtTheTemporaryName) {
  // A symbolic or a hard link planted at the temporary name: the file it
  // leads to keeps its content, and the new file is one of our own.
  for (bool hard : {true, false}) {
    testsupport::TempDir dir;
    const std::string target = dir.file("elsewhere");
    testsupport::writeFile(target, "untouched");
    if (hard) {
      std::filesystem::create_hard_link(target, dir.file("f.tmp"));
    } else {
      std::filesystem::create_symlink(target, dir.file("f.tmp"));
    }
    ASSERT_TRUE(base::writeFileReplacing(dir.file("f"), "x").ok()) << hard;
    EXPECT_EQ(testsupport::readFile(target), "untouched") << hard;
    EXPECT_EQ(testsupport::readFile(dir.file("f")), "x") << hard;
    EXPECT_FALSE(std::filesystem::exists(dir.file("f.tmp"))) << hard;
  }
}

TEST(Files, FailedReplaceSaysWhichStep) {
  testsupport::TempDir dir;
  // One step variable serves both calls; each failing call must overwrite it with its own step.
  base::ReplaceStep step{};
  const std::string busy = dir.file("busy");
  std::filesystem::create_directory(busy);
  ASSERT_FALSE(base::writeFileReplacing(busy, "x", &step).ok());
  EXPECT_EQ(step, base::ReplaceStep::Rename);
  // A missing folder already fails when the temporary is made, and that counts as the Write step.
  ASSERT_FALSE(base::writeFileReplacing(dir.file("no/such"), "x", &step).ok());
  EXPECT_EQ(step, base::ReplaceStep::Write);
}

TEST(Files, ModTimeKeepsNanosecondsByPathAndByDescriptor) {
  testsupport::TempDir dir;
  const std::string path = dir.file("stamped");
  testsupport::writeFile(path, "x");
  // Both access and modification times get a nonzero nanosecond part, so a result cut to whole
  // seconds would not match.
  struct timespec ts[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
  const base::Time want = base::Time::unix(1'700'000'000, 123'456'789);

  auto byPath = base::fileModTime(path);
  ASSERT_TRUE(byPath.ok()) << byPath.error().message();
  EXPECT_EQ(*byPath, want);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The descriptor form takes the path only to name it in errors.
  auto byFd = base::fileModTime(fd, path);
  ::close(fd);
  ASSERT_TRUE(byFd.ok()) << byFd.error().message();
  EXPECT_EQ(*byFd, want);
}

TEST(Files, AnOpenFileIsReadUpToTheLimitFromWhereItStands) {
  testsupport::TempDir dir;
  const std::string path = dir.file("text");
  testsupport::writeFile(path, "abcdefgh");
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // Each read starts where the last one stopped. The first takes 3 bytes, "abc"; the next takes
  // the 5 left even though the limit is 100. At the end an empty text comes back rather than an
  // error.
  EXPECT_EQ(*base::readOpenFile(fd.get(), path, 3), "abc");
  EXPECT_EQ(*base::readOpenFile(fd.get(), path, 100), "defgh");
  EXPECT_EQ(*base::readOpenFile(fd.get(), path, 100), "");
  auto bad = base::readOpenFile(-1, path, 1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "read " + path + ": bad file descriptor");
}

TEST(Files, ModTimeErrorsNameThePath) {
  testsupport::TempDir dir;
  const std::string missing = dir.file("none");
  auto byPath = base::fileModTime(missing);
  ASSERT_FALSE(byPath.ok());
  EXPECT_EQ(byPath.error().message(), "stat " + missing + ": no such file or directory");
  EXPECT_TRUE(byPath.error().is(base::Code::kNotFound));
  // The descriptor form names the given path even though -1 refers to no file.
  auto byFd = base::fileModTime(-1, missing);
  ASSERT_FALSE(byFd.ok());
  EXPECT_EQ(byFd.error().message(), "stat " + missing + ": bad file descriptor");
}

}  // namespace
