#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// A plain file of this process's user, for a folder others may write to:
// a link, a folder, a device or a file with a second name is refused.
TEST(WindowsFiles, OpenOwnPlainFile) {
  wintest::TempDir dir;
  const std::string plain = dir.file("entry.json");
  wintest::writeFile(plain, "{\"n\":1}");
  FILETIME stamp;
  const uint64_t v = 133537698451234567;  // 2024-03-01T12:30:45.1234567Z
  stamp.dwLowDateTime = static_cast<DWORD>(v);
  stamp.dwHighDateTime = static_cast<DWORD>(v >> 32);
  {
    HANDLE h = ::CreateFileW(wintest::pathOf(plain).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &stamp));
    ::CloseHandle(h);
  }
  auto opened = openOwnPlainFile(plain);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->size, 7);
  EXPECT_EQ(opened->modTime, base::Time::fromFileTime(static_cast<int64_t>(v)));
  EXPECT_EQ(readAll(opened->fd), "{\"n\":1}");

  const std::string folder = dir.file("folder");
  std::filesystem::create_directory(wintest::pathOf(folder));
  const std::string hard = dir.file("hard.json");
  ASSERT_TRUE(
      ::CreateHardLinkW(wintest::pathOf(hard).c_str(), wintest::pathOf(plain).c_str(), nullptr));
  // Where this process may make a link: Windows asks for a privilege or the
  // developer mode; wine answers that it made one and makes none, so links
  // cannot be shown there.
  const std::string link = dir.file("link.json");
  const bool linked =
      ::CreateSymbolicLinkW(wintest::pathOf(link).c_str(), wintest::pathOf(plain).c_str(),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
      ::GetFileAttributesW(wintest::pathOf(link).c_str()) != INVALID_FILE_ATTRIBUTES;
  struct Case {
    std::string path;
    std::string cause;
  };
  std::vector<Case> cases = {
      {folder, "not a regular file"},
      {"\\\\.\\NUL", "not a regular file"},
      // The first name has a second one now, and so does the second.
      {hard, "2 links"},
      {plain, "2 links"},
  };
  if (linked) cases.push_back({link, "a symbolic link"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = openOwnPlainFile(c.path);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(base::Code::kNotPlainFile)) << r.error().message();
    EXPECT_EQ(r.error().message(), "open " + c.path + ": " + c.cause);
  }
  auto missing = openOwnPlainFile(dir.file("missing.json"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(base::Code::kNotFound));
  EXPECT_EQ(missing.error().message(),
            "open " + dir.file("missing.json") + ": " + win::systemErrorText(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace platform
