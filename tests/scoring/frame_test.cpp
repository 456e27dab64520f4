/*
 * ScoreContext keeps one value per record type, built with default values on first use of
 * values<T>() and returned by reference so that writes persist. A context moved into keeps the
 * values, and a new one starts empty.
 */
#include "scoring/frame.h"

#include <gtest/gtest.h>

namespace scoring {
namespace {

struct FamilyA {
  int64_t n = 0;
  bool set = false;
};
struct FamilyB {
  std::vector<std::string> names;
};

TEST(FrameTest, FamilyValuesOnePerRecordType) {
  ScoreContext c;
  EXPECT_EQ(c.values<FamilyA>().n, 0);
  EXPECT_FALSE(c.values<FamilyA>().set);
  c.values<FamilyA>().n = 7;
  c.values<FamilyB>().names.push_back("x");
  EXPECT_EQ(c.values<FamilyA>().n, 7);
  EXPECT_EQ(c.values<FamilyB>().names, std::vector<std::string>{"x"});

  ScoreContext moved = std::move(c);
  EXPECT_EQ(moved.values<FamilyA>().n, 7);
  ScoreContext fresh;
  EXPECT_EQ(fresh.values<FamilyA>().n, 0);
}

}  // namespace
}  // namespace scoring
