#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/error_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

std::string readAll(const base::UniqueFd& fd) {
  std::string out;
  char buf[7];
  for (;;) {
    auto n = readSome(fd, buf, sizeof buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

// The replace helper's road: a new file written whole under a temporary
// name, then renamed over the old one.
TEST(WindowsFiles, ReplaceAFile) {
  wintest::TempDir dir;
  const std::string target = dir.file("queue.json");
  wintest::writeFile(target, "old");
  const std::string tmp = target + ".tmp";
  auto out = createOwnerOnly(tmp);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(writeAll(*out, "new content"));
  out->reset();
  auto renamed = renameFile(tmp, target);
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_EQ(wintest::readFile(target), "new content");
  EXPECT_FALSE(std::filesystem::exists(wintest::pathOf(tmp)));
}

// While a reader holds the old file open (every open of ours shares
// deletion), the rename replaces it all the same, with the POSIX semantics
// of Windows 10 on NTFS; the reader goes on with what it opened.
TEST(WindowsFiles, ReplaceAFileThatIsOpen) {
  if (wintest::underWine()) {
    GTEST_SKIP() << "wine cannot show it: its rename has no POSIX semantics and refuses to "
                    "replace a file that is open";
  }
  wintest::TempDir dir;
  const std::string target = dir.file("queue.json");
  wintest::writeFile(target, "old");
  auto reader = openForRead(target);
  ASSERT_TRUE(reader) << reader.error().message();
  wintest::writeFile(target + ".tmp", "new content");
  auto renamed = renameFile(target + ".tmp", target);
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_EQ(wintest::readFile(target), "new content");
  EXPECT_EQ(readAll(*reader), "old");
}

TEST(WindowsFiles, AppendCreateAndModeOf) {
  wintest::TempDir dir;
  const std::string log = dir.file("agent.log");
  wintest::writeFile(log, "line 1\n");
  {
    auto a = openForAppend(log);
    ASSERT_TRUE(a) << a.error().message();
    ASSERT_TRUE(writeAll(*a, "line 2\n"));
    // A second writer appends too, never over the first.
    auto b = openForAppend(log);
    ASSERT_TRUE(b);
    ASSERT_TRUE(writeAll(*b, "line 3\n"));
    ASSERT_TRUE(writeAll(*a, "line 4\n"));
  }
  EXPECT_EQ(wintest::readFile(log), "line 1\nline 2\nline 3\nline 4\n");

  // The log rotates: renamed away while open, a new one made like it.
  auto held = openForAppend(log);
  ASSERT_TRUE(held);
  ASSERT_TRUE(renameFile(log, dir.file("agent-1.log")));
  auto fresh = createWithModeOf(log, *held, dir.file("agent-1.log"));
  ASSERT_TRUE(fresh) << fresh.error().message();
  ASSERT_TRUE(writeAll(*fresh, "next\n"));
  fresh->reset();
  EXPECT_EQ(wintest::readFile(log), "next\n");

  // Creating cuts an existing file to nothing.
  auto cut = createOwnerOnly(log);
  ASSERT_TRUE(cut);
  cut->reset();
  EXPECT_EQ(wintest::readFile(log), "");
}

TEST(WindowsFiles, Errors) {
  wintest::TempDir dir;
  const std::string missing = dir.file("missing.txt");
  const struct {
    const char* name;
    base::Result<base::UniqueFd> got;
  } rows[] = {
      {"append", openForAppend(missing)},
      {"read", openForRead(missing)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.got);
    EXPECT_EQ(row.got.error().message(),
              "open " + missing + ": " + win::systemErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(row.got.error().is(base::Code::kNotFound));
  }
  auto renamed = renameFile(missing, dir.file("b"));
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(),
            "rename " + missing + ": " + win::systemErrorText(ERROR_FILE_NOT_FOUND));
  auto nul = openForRead(std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message(), std::string("open a\0b: invalid argument", 26));
}

}  // namespace
}  // namespace platform
