#include "agent/paths.h"

#include <climits>
#include <cstdlib>

#include <gtest/gtest.h>

namespace agent {
namespace {

TEST(Paths, CleanJoinAndDir) {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.clean);
    EXPECT_EQ(dirName(c.in), cleanPath(c.dir));
  }
  EXPECT_EQ(joinPath("/opt/p", "model.bin"), "/opt/p/model.bin");
  EXPECT_EQ(joinPath(".", "model.bin"), "model.bin");
  EXPECT_EQ(joinPath("/opt/p/", "../x"), "/opt/x");
  EXPECT_EQ(joinPath("", "x"), "x");
}

TEST(Paths, ExeDirIsTheTestsFolder) {
  auto dir = exeDir();
  ASSERT_TRUE(dir.ok());
  char want[PATH_MAX];
  ASSERT_NE(::realpath(PELAGRIN_BINARY_DIR "/tests/agent", want), nullptr);
  EXPECT_EQ(*dir, want);
}

}  // namespace
}  // namespace agent
