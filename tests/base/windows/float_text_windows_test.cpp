// The Windows twin's reading of floating-point texts: correctly rounded,
// hexadecimal read, overflow and underflow as the C library gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/float_text.h"

namespace base {
namespace {

TEST(FloatTextWindows, ReadsAsTheCLibraryDoes) {
  struct Case {
    const char* text;
    int bits;
    double want;
  };
  const Case cases[] = {
      {"0.1", 64, 0.1},
      {"2.2250738585072011e-308", 64, 2.2250738585072011e-308},
      {"4.9e-324", 64, std::numeric_limits<double>::denorm_min()},
      {"1e-400", 64, 0},
      {"1e400", 64, std::numeric_limits<double>::infinity()},
      {"0x1p-2", 64, 0.25},
      {"0x1.8p1", 64, 3},
      {"3.4028235e38", 32, static_cast<double>(std::numeric_limits<float>::max())},
      {"1e39", 32, std::numeric_limits<double>::infinity()},
      {"0.1", 32, static_cast<double>(0.1f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool complete = false;
    EXPECT_EQ(readFloatWithLibc(c.text, c.bits, complete), c.want);
    EXPECT_TRUE(complete);
  }
  bool complete = true;
  readFloatWithLibc("1.5x", 64, complete);
  EXPECT_FALSE(complete);
}

}  // namespace
}  // namespace base
