/*
 * Checks that exeDir() returns the real, symlink-resolved path of the build folder that holds this
 * test binary.
 */
#include "agent/paths.h"

#include <climits>
#include <cstdlib>

#include <gtest/gtest.h>

namespace agent {
namespace {

TEST(Paths, ExeDirIsTheTestsFolder) {
  auto dir = exeDir();
  ASSERT_TRUE(dir.ok());
  char want[PATH_MAX];
  ASSERT_NE(::realpath(PELAGRIN_BINARY_DIR "/tests/agent", want), nullptr);
  EXPECT_EQ(*dir, want);
}

}  // namespace
}  // namespace agent
