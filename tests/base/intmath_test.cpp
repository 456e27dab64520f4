/*
 * Checks wrapAdd, wrapSub, wrapMul and wrapNeg on 64-bit integers against the wrap rows, each
 * holding a, b, then the expected a+b, a-b, a*b and -a.
 */
#include "base/intmath.h"

#include <gtest/gtest.h>

#include "go_cases.h"

namespace {

TEST(IntMath, WrapsAsGoDoes) {
  auto rows = gocases::cases("wrap");
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 6u);
    int64_t a = std::stoll(r[0]), b = std::stoll(r[1]);
    EXPECT_EQ(base::wrapAdd(a, b), std::stoll(r[2])) << r[0] << "+" << r[1];
    EXPECT_EQ(base::wrapSub(a, b), std::stoll(r[3])) << r[0] << "-" << r[1];
    EXPECT_EQ(base::wrapMul(a, b), std::stoll(r[4])) << r[0] << "*" << r[1];
    EXPECT_EQ(base::wrapNeg(a), std::stoll(r[5])) << "-" << r[0];
  }
}

}  // namespace
