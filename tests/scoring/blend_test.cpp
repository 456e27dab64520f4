/*
 * Tests BlendML, which raises a heuristic score by a classifier probability when the current
 * policy enables ML, and decide, which maps a final score to ALLOW, WARN or BLOCK. The fixture
 * installs policies into a policyHolder built on a ManualClock, and each call reads the ML switch
 * from the policy installed last.
 */
#include "scoring/blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/policy_holder.h"
#include "support/manual_clock.h"

namespace scoring {
namespace {

class BlendTest : public ::testing::Test {
 protected:
  void setML(bool enabled) {
    records::Policy p;
    p.ML.Enabled = enabled;
    pol_.install(p);
  }
  int64_t BlendML(int64_t heur, double p, int64_t m) const {
    return scoring::BlendML(pol_, heur, p, m);
  }
  testsupport::ManualClock clock_;
  // Members are built in declaration order, so clock_ exists before pol_ takes it.
  records::policyHolder pol_{clock_};
};

TEST_F(BlendTest, ClassifierEnabled) {
  setML(true);
  struct Case {
    const char* name;
    int64_t heur;
    double p;
    int64_t m;
    int64_t want;
  };
  // With ML on, the result is the heuristic floored at 0 plus p times m, with the boost capped at
  // m, rounded half up and capped at 100. For example, 10 + 0.25 * 2 = 10.5 gives 11, while 0 +
  // 0.2499 * 2 = 0.4998 gives 0, and -5 with 0.9 * 40 becomes 0 + 36. A NaN probability adds
  // nothing, and the largest int64 heuristic still gives 100.
  const Case cases[] = {
      {"negative heur lifted to 0", -5, 0.9, 40, 36},
      {"capped at 100", 90, 0.99, 40, 100},
      {"half rounds up", 10, 0.25, 2, 11},
      {"2.5 rounds to 3", 0, 0.625, 4, 3},
      {"just below half rounds down", 0, 0.2499, 2, 0},
      {"p 0 adds nothing", 42, 0, 40, 42},
      {"p 1 adds the whole boost", 10, 1.0, 40, 50},
      {"boost capped at max", 0, 1.5, 10, 10},
      {"boost max 0", 50, 0.9, 0, 50},
      {"heur alone above 100 is capped", 150, 0, 40, 100},
      {"not a number gives no boost", 20, std::nan(""), 40, 20},
      {"huge heur does not overflow", std::numeric_limits<int64_t>::max(), 1.0, 40, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BlendML(c.heur, c.p, c.m), c.want) << c.name;
  }
}

// With ML off the heuristic is only floored at 0. No boost is added and no 100 cap applies.
TEST_F(BlendTest, ClassifierDisabledHasNoUpperLimit) {
  setML(false);
  EXPECT_EQ(BlendML(150, 0.99, 40), 150);
  EXPECT_EQ(BlendML(-5, 0.9, 40), 0);
  EXPECT_EQ(BlendML(30, 0.99, 40), 30);
}

TEST_F(BlendTest, SwitchComesFromTheCurrentPolicy) {
  setML(true);
  // 10 + 0.5 * 20 = 20 with ML on, and the same call after switching ML off gives 10.
  EXPECT_EQ(BlendML(10, 0.5, 20), 20);
  setML(false);
  EXPECT_EQ(BlendML(10, 0.5, 20), 10);
}

TEST(DecideTest, Boundaries) {
  struct Case {
    const char* name;
    int64_t final;
    int64_t warn;
    int64_t block;
    const char* want;
  };
  // A score at or above block is BLOCK whatever warn is. Otherwise a score at or above warn is
  // WARN, and anything else is ALLOW. With both thresholds at 0 every score blocks, and with warn
  // 80 above block 50, a score of 40 is below both.
  const Case cases[] = {
      {"below warn", 39, 40, 70, "ALLOW"},
      {"equal warn", 40, 40, 70, "WARN"},
      {"below block", 69, 40, 70, "WARN"},
      {"equal block", 70, 40, 70, "BLOCK"},
      {"above block", 100, 40, 70, "BLOCK"},
      {"no thresholds: everything blocks", 0, 0, 0, "BLOCK"},
      {"warn above block: block wins", 60, 80, 50, "BLOCK"},
      {"warn above block, below both", 40, 80, 50, "ALLOW"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide(c.final, c.warn, c.block), c.want) << c.name;
  }
}

}  // namespace
}  // namespace scoring
