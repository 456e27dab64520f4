/*
 * Checks isAbsolutePath against Windows rules. A drive letter followed by a slash, or a UNC path
 * written with either slash, is absolute; a drive without a slash, a root-relative path, a bare
 * name and the empty string are not.
 */
#include <gtest/gtest.h>

#include "base/absolute_path.h"

namespace base {
namespace {

TEST(AbsolutePathWindows, AsTheSystemReadsAPath) {
  struct Case {
    const char* path;
    bool absolute;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Pelagrin\\onnxruntime.dll", true},
      {"c:/tools/onnxruntime.dll", true},
      {"\\\\server\\share\\onnxruntime.dll", true},
      {"//server/share/onnxruntime.dll", true},
      {"C:onnxruntime.dll", false},  // relative to the drive's folder
      {"\\onnxruntime.dll", false},  // relative to the current drive
      {"onnxruntime.dll", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;
  }
}

}  // namespace
}  // namespace base
