/*
 * Checks that roundToSecond rounds a nanosecond duration to whole seconds, with an exact half
 * going away from zero for either sign.
 */
#include "enterprise/siem/clock.h"

#include <gtest/gtest.h>

#include "enterprise/enterprise_test_util.h"

namespace enterprise {
namespace {

TEST(RoundToSecond, HalvesAwayFromZero) {
  EXPECT_EQ(roundToSecond(base::Duration(1'499'999'999)).count(), 1'000'000'000);
  EXPECT_EQ(roundToSecond(base::Duration(1'500'000'000)).count(), 2'000'000'000);
  EXPECT_EQ(roundToSecond(base::Duration(-1'500'000'000)).count(), -2'000'000'000);
}

}  // namespace
}  // namespace enterprise
