/*
 * Tests the path and folder helpers on Windows. Cleaning, directory names and joining are checked
 * against rows from an included table. The machine and home folders are read under environment
 * variables that an EnvSetting changes for one scope. Making, listing, linking and removing run in
 * a temporary folder, including paths past MAX_PATH.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/windows/error_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

// Expected values from Go 1.19's path/filepath on Windows
// (testdata/go_paths/make.sh).
#include "platform/windows/go_paths.inc"

// One row of the included table; GO_PATH_ROWS and GO_JOIN_ROWS expand to brace lists of these
// fields in this order.
struct PathRow {
  const char* path;
  const char* clean;
  const char* dir;
};
struct JoinRow {
  const char* dir;
  const char* name;
  const char* joined;
};

TEST(WindowsFolders, PathsAsGoMakesThem) {
  const PathRow paths[] = {GO_PATH_ROWS};
  for (const PathRow& row : paths) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(cleanPath(row.path), row.clean);
    EXPECT_EQ(dirName(row.path), row.dir);
  }
  const JoinRow joins[] = {GO_JOIN_ROWS};
  for (const JoinRow& row : joins) {
    SCOPED_TRACE(std::string(row.dir) + " + " + row.name);
    EXPECT_EQ(joinPath(row.dir, row.name), row.joined);
  }
}

// Sets an environment variable for the scope of the object.
class EnvSetting {
 public:
  // Keeps the old value only when it fits in 1024 characters; a null value removes the variable
  // for the scope.
  EnvSetting(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buf[1024];
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
    if (n > 0 && n < 1024) old_ = std::wstring(buf, n);
    had_ = n > 0;
    ::SetEnvironmentVariableW(name, value);
  }
  // Restores the old value, or removes the variable when there was none.
  ~EnvSetting() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

TEST(WindowsFolders, MachineAndHomeFolders) {
  {
    EnvSetting pd(L"ProgramData", L"D:\\Data");
    EXPECT_EQ(machineDataDir(), "D:\\Data");
    // programDataDir appends Pelagrin to the ProgramData folder.
    EXPECT_EQ(programDataDir(), "D:\\Data\\Pelagrin");
  }
  {
    EnvSetting pd(L"ProgramData", nullptr);
    // With ProgramData unset, the folder falls back to C:\ProgramData.
    EXPECT_EQ(programDataDir(), "C:\\ProgramData\\Pelagrin");
  }
  {
    EnvSetting home(L"USERPROFILE", L"C:\\Users\\alice");
    EXPECT_EQ(*homeDir(), "C:\\Users\\alice");
  }
  {
    EnvSetting home(L"USERPROFILE", nullptr);
    auto none = homeDir();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "%userprofile% is not defined");
  }
  auto exe = executablePath();
  ASSERT_TRUE(exe) << exe.error().message();
  EXPECT_TRUE(pathExists(*exe)) << *exe;
  EXPECT_EQ(exe->substr(exe->size() - 4), ".exe");
  EXPECT_EQ(exe->find("\\\\?\\"), std::string::npos) << *exe;
}

TEST(WindowsFolders, MakeListRemoveLink) {
  wintest::TempDir dir;
  // Mixed separators: both backslash and slash divide the path.
  const std::string deep = dir.file("a\\b/c");
  ASSERT_TRUE(makeDirAll(deep, 0700));
  // A trailing separator on a folder that already exists is accepted.
  ASSERT_TRUE(makeDirAll(deep + "\\", 0700));  // exists: no error
  EXPECT_TRUE(pathExists(deep));
  wintest::writeFile(dir.file("a\\file.txt"), "x");
  // A file in place of a parent folder fails too; only the failure is checked here, not its code.
  auto notDir = makeDirAll(dir.file("a\\file.txt\\sub"), 0700);
  ASSERT_FALSE(notDir);
  auto onFile = makeDirAll(dir.file("a\\file.txt"), 0700);
  ASSERT_FALSE(onFile);
  EXPECT_TRUE(onFile.error().is(base::Code::kNotADirectory));
  EXPECT_EQ(onFile.error().message(), "mkdir " + dir.file("a\\file.txt") + ": not a directory");

  auto entries = listFolder(dir.file("a"));
  ASSERT_TRUE(entries) << entries.error().message();
  // Sorted by name so the test does not depend on listing order; the two entries show that "." and
  // ".." are not listed.
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& x, const FolderEntry& y) { return x.name < y.name; });
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "b");
  EXPECT_FALSE((*entries)[0].regular);
  EXPECT_EQ((*entries)[1].name, "file.txt");
  EXPECT_TRUE((*entries)[1].regular);
  auto empty = listFolder(deep);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto missing = listFolder(dir.file("nothing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(base::Code::kNotFound));
  // Only the prefix is checked, since the rest is the system's text.
  EXPECT_EQ(missing.error().message().rfind("open " + dir.file("nothing") + ": ", 0), 0u);

  // linkFile gives the file a second name that reads the same content; a second call with the same
  // new name fails.
  ASSERT_TRUE(linkFile(dir.file("a\\file.txt"), dir.file("second.txt")));
  EXPECT_EQ(wintest::readFile(dir.file("second.txt")), "x");
  auto again = linkFile(dir.file("a\\file.txt"), dir.file("second.txt"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(base::Code::kAlreadyExists));
  EXPECT_EQ(again.error().message().rfind("link " + dir.file("second.txt") + ": ", 0), 0u);

  ASSERT_TRUE(removeFile(dir.file("second.txt")));
  EXPECT_FALSE(pathExists(dir.file("second.txt")));
  auto gone = removeFile(dir.file("second.txt"));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is(base::Code::kNotFound));
  EXPECT_EQ(gone.error().message(),
            "remove " + dir.file("second.txt") + ": " + win::systemErrorText(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsFolders, LongPaths) {
  wintest::TempDir dir;
  std::string deep = dir.path();
  while (deep.size() < 300) deep += "\\a-rather-long-folder-name";
  ASSERT_TRUE(makeDirAll(deep, 0700));
  wintest::writeFile(deep + "\\f.txt", "deep");
  EXPECT_TRUE(pathExists(deep + "\\f.txt"));
  auto entries = listFolder(deep);
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 1u);
  ASSERT_TRUE(removeFile(deep + "\\f.txt"));
}

}  // namespace
}  // namespace platform
