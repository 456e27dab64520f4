/*
 * Tests the folder and path helpers. It covers where machine and product data live given
 * ProgramData, the home folder, and recursive mkdir. It also covers linking, removing and listing
 * names in a folder, the running executable's path, and path cleaning, joining and parent in the
 * manner of Go's path functions.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "support/test_support.h"

namespace platform {
namespace {

using testsupport::EnvVar;

TEST(Folders, MachineAndProductFolders) {
  struct Case {
    const char* name;
    const char* programData;
    const char* machine;
    const char* product;
  };
  // The machine folder is ProgramData verbatim, or /var/lib when it is unset or empty. The product
  // folder appends Pelagrin and cleans the result, so /srv/./data// becomes /srv/data/Pelagrin.
  const Case cases[] = {
      {"unset", nullptr, "/var/lib", "/var/lib/Pelagrin"},
      {"empty", "", "/var/lib", "/var/lib/Pelagrin"},
      {"set", "/srv/data", "/srv/data", "/srv/data/Pelagrin"},
      {"trailing separator", "/srv/data/", "/srv/data/", "/srv/data/Pelagrin"},
      {"root", "/", "/", "/Pelagrin"},
      {"joined as Go joins paths", "/srv/./data//", "/srv/./data//", "/srv/data/Pelagrin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar env("ProgramData", c.programData);
    EXPECT_EQ(machineDataDir(), c.machine);
    EXPECT_EQ(programDataDir(), c.product);
  }
}

TEST(Folders, HomeFolder) {
  {
    EnvVar env("HOME", "/home/someone");
    auto h = homeDir();
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(*h, "/home/someone");
  }
  // Unset and empty HOME are both errors, not an empty path.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    EnvVar env("HOME", value);
    auto h = homeDir();
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().message(), "$HOME is not defined");
  }
}

TEST(Folders, MakeDirAll) {
  char tmpl[] = "/tmp/pelagrin-folders-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  EXPECT_TRUE(makeDirAll(dir + "/a/b/c", 0755).ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/a/b/c"));
  // A folder that already exists is success, trailing separator included.
  EXPECT_TRUE(makeDirAll(dir + "/a/b/c/", 0755).ok());  // already there
  std::ofstream(dir + "/file") << "x";
  auto r = makeDirAll(dir + "/file/sub", 0755);
  ASSERT_FALSE(r.ok());
  // The error names the first component that is a file, not the full requested path.
  EXPECT_EQ(r.error().message(), "mkdir " + dir + "/file: not a directory");
  EXPECT_TRUE(r.error().is(base::Code::kNotADirectory));
  std::filesystem::remove_all(dir);
}

// What the queue and the identity cache rely on: a name that is there is
// never replaced, a missing one reads as not found, and a listing tells
// files from the rest without following links.
TEST(Folders, NamesInAFolder) {
  testsupport::TempDir dir;
  const std::string a = dir.path() + "/a", b = dir.path() + "/b";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  std::filesystem::create_directory(dir.path() + "/sub");
  std::filesystem::create_symlink(a, dir.path() + "/link");

  // linkFile never replaces an existing name, and the error names the new name b.
  auto taken = linkFile(a, b);
  ASSERT_FALSE(taken.ok());
  EXPECT_TRUE(taken.error().is(base::Code::kAlreadyExists));
  EXPECT_EQ(taken.error().message(), "link " + b + ": file exists");
  ASSERT_TRUE(linkFile(a, dir.path() + "/c").ok());
  EXPECT_TRUE(pathExists(dir.path() + "/c"));

  ASSERT_TRUE(removeFile(b).ok());
  EXPECT_FALSE(pathExists(b));
  auto gone = removeFile(b);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().is(base::Code::kNotFound));
  EXPECT_EQ(gone.error().message(), "remove " + b + ": no such file or directory");

  auto entries = listFolder(dir.path());
  ASSERT_TRUE(entries.ok());
  std::map<std::string, bool> regular;
  for (const FolderEntry& e : *entries) regular[e.name] = e.regular;
  // b is gone after removal. The symbolic link reads as not regular even though its target is, so
  // listing does not follow it, and the sub folder is not regular either.
  EXPECT_EQ(regular, (std::map<std::string, bool>{
                         {"a", true}, {"c", true}, {"link", false}, {"sub", false}}));
  auto missing = listFolder(dir.path() + "/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(base::Code::kNotFound));
}

TEST(Folders, ExecutablePath) {
  auto exe = executablePath();
  ASSERT_TRUE(exe.ok());
  // The running test binary is expected to be named platform_tests.
  EXPECT_EQ(std::filesystem::path(*exe).filename(), "platform_tests");
}

TEST(Folders, CleanJoinAndDirLikeGo) {
  struct Case {
    const char* in;
    const char* clean;
    const char* dir;
  };
  const Case cases[] = {
      {"", ".", "."},
      {"a", "a", "."},
      {"/", "/", "/"},
      {"/a/b/", "/a/b", "/a/b"},
      {"//a//b", "/a/b", "/a"},
      {"a/./b/../c", "a/c", "a/b/.."},
      {"../../a", "../../a", "../.."},
      {"/../a", "/a", "/.."},
      {"a/..", ".", "a"},
      {"/opt/p/agent", "/opt/p/agent", "/opt/p"},
  };
  // dirName is compared with the cleaned form of the listed parent. For a/./b/../c the raw parent
  // a/b/.. cleans to a, and for /../a the parent /.. cleans to /.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.clean);
    EXPECT_EQ(dirName(c.in), cleanPath(c.dir));
  }
  EXPECT_EQ(joinPath("/opt/p", "model.bin"), "/opt/p/model.bin");
  EXPECT_EQ(joinPath(".", "model.bin"), "model.bin");
  // The joined result is cleaned, so /opt/p/ plus ../x gives /opt/x, and a base of . or an empty
  // base drops out.
  EXPECT_EQ(joinPath("/opt/p/", "../x"), "/opt/x");
  EXPECT_EQ(joinPath("", "x"), "x");
}

}  // namespace
}  // namespace platform
