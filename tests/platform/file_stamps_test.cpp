/*
 * Checks that systemFileStamps() reports a file's size, modification and change times, device and
 * inode as stat sees them. It also checks that a same-size swap with an old time still differs by
 * file id, and how failures read. The last test covers the fake's table, its error switch and its
 * call log.
 */
#include "platform/file_stamps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/fake/file_stamps.h"
#include "support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;
using testsupport::writeFile;

TEST(LinuxFileStamps, MatchesStat) {
  TempDir dir;
  std::string path = dir.path() + "/image.exe";
  writeFile(path, "12345");
  // Access and modification times are set with nanosecond precision, so any rounding would show.
  struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  base::Result<FileStamp> s = systemFileStamps().stat(path);
  ASSERT_TRUE(s.ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(s->size, 5);
  EXPECT_EQ(s->modTime.unixNano(), 1700000000123456789);
  // The change time cannot be set from user space, so it is compared with stat's own value.
  EXPECT_EQ(s->changeTime, base::Time::unix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec));
  EXPECT_EQ(s->volume, uint64_t(st.st_dev));
  EXPECT_EQ(s->fileId, uint64_t(st.st_ino));
}

TEST(LinuxFileStamps, SameSizeReplacementWithOldTimeDiffers) {
  TempDir dir;
  std::string path = dir.path() + "/image.exe";
  writeFile(path, "good!");
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  base::Result<FileStamp> before = systemFileStamps().stat(path);
  ASSERT_TRUE(before.ok());

  std::string other = dir.path() + "/swap.tmp";
  writeFile(other, "evil!");
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  // rename puts a different inode under the same name while the size and modification time stay
  // equal.
  fs::rename(other, path);
  base::Result<FileStamp> after = systemFileStamps().stat(path);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->size, before->size);
  EXPECT_EQ(after->modTime, before->modTime);
  EXPECT_NE(after->fileId, before->fileId);
  // Stamp equality includes the file id, so the swap is caught even though size and time match.
  EXPECT_FALSE(*after == *before);
}

TEST(LinuxFileStamps, Errors) {
  TempDir dir;
  std::string missing = dir.path() + "/gone.exe";
  base::Result<FileStamp> s = systemFileStamps().stat(missing);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "stat " + missing + ": no such file or directory");
  EXPECT_TRUE(s.error().is(base::Code::kNotFound));

  // A path with an embedded NUL fails with invalid argument rather than being looked up cut short
  // at the NUL.
  std::string withZero = dir.path() + std::string("/a\0b", 4);
  base::Result<FileStamp> z = systemFileStamps().stat(withZero);
  ASSERT_FALSE(z.ok());
  EXPECT_EQ(z.error().message(), "stat " + withZero + ": invalid argument");
}

TEST(FakeFileStamps, TableAndSwitch) {
  fake::FakeFileStamps stamps;
  stamps.set("C:\\a.exe",
             FileStamp{10, base::Time::fromUnixNano(20), base::Time::fromUnixNano(30), 40, 50});
  EXPECT_EQ(stamps.stat("C:\\a.exe")->fileId, 50u);
  EXPECT_EQ(stamps.stat("C:\\b.exe").error().message(),
            "stat C:\\b.exe: no such file or directory");
  stamps.remove("C:\\a.exe");
  EXPECT_FALSE(stamps.stat("C:\\a.exe").ok());
  stamps.set("C:\\a.exe", FileStamp{});
  stamps.statError = base::Error("denied");
  EXPECT_EQ(stamps.stat("C:\\a.exe").error().message(), "denied");
  // Every stat is logged by path, including the one refused by statError.
  EXPECT_EQ(stamps.calls(),
            (std::vector<std::string>{"C:\\a.exe", "C:\\b.exe", "C:\\a.exe", "C:\\a.exe"}));
}

}  // namespace
}  // namespace platform
