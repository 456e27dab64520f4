/*
 * normalizeFilePath drops the slash before a drive letter, turns backslashes into slashes and
 * lower-cases. isTrustedFilePath does a plain prefix match against each trusted entry normalised
 * the same way.
 */
#include "scoring/file_paths.h"

#include <gtest/gtest.h>

namespace scoring {
namespace {

using V = std::vector<std::string>;

TEST(FilePathsTest, FilePaths) {
  EXPECT_EQ(normalizeFilePath("/C:\\Users\\Me\\Doc.PDF"), "c:/users/me/doc.pdf");
  EXPECT_EQ(normalizeFilePath("/c"), "/c");
  EXPECT_EQ(normalizeFilePath("/tmp/x"), "/tmp/x");
  EXPECT_TRUE(isTrustedFilePath("/c:/users/me/doc.pdf", V{"C:\\Users\\Me"}));
  EXPECT_TRUE(isTrustedFilePath("/c:/users/meee/doc.pdf", V{"C:\\Users\\Me"}));  // plain prefix
  EXPECT_FALSE(isTrustedFilePath("/c:/users/me/doc.pdf", V{}));
  EXPECT_FALSE(isTrustedFilePath("", V{"c:"}));
  // An empty trusted entry is skipped rather than matching every path.
  EXPECT_FALSE(isTrustedFilePath("/d:/x", V{"", "c:/"}));
  EXPECT_TRUE(isTrustedFilePath("/d:/x", V{"", "D:"}));
}

}  // namespace
}  // namespace scoring
