#include "scoring/penalties.h"

#include <gtest/gtest.h>

#include "score_fixture.h"
#include "support/log_capture.h"

namespace scoring {
namespace {

ScoreContext withPenalties(records::PenaltyWeights m) {
  records::Policy p;
  p.Heuristics.PagePenalties = std::move(m);
  ScoreContext c = testing::contextWith(p);
  c.heur = 10;
  return c;
}

TEST(PenaltiesTest, FormsAandB) {
  struct Case {
    const char* name;
    records::PenaltyWeights penalties;
    int64_t def;
    int64_t wantHeur;
  };
  const Case cases[] = {
      {"entry", {{"t", 7}}, 0, 17},
      {"missing reads 0, tag anyway", {}, 0, 10},
      {"negative entry", {{"t", -4}}, 0, 6},
      {"missing takes the default", {}, 25, 35},
      {"zero takes the default", {{"t", 0}}, 25, 35},
      {"negative keeps the entry over the default", {{"t", -4}}, 25, 6},
  };
  for (const auto& c : cases) {
    ScoreContext ctx = withPenalties(c.penalties);
    addTaggedWeight(ctx, "t", c.def);
    EXPECT_EQ(ctx.heur, c.wantHeur) << c.name;
    EXPECT_TRUE(ctx.tags.Has("t")) << c.name;
  }
}

// The map-level forms PDF scoring shares.
TEST(PenaltiesTest, MapForms) {
  const PenaltyMap m = {{"pos", 9}, {"zero", 0}, {"neg", -3}};
  EXPECT_EQ(positiveEntry(m, "pos"), 9);
  EXPECT_EQ(positiveEntry(m, "zero"), std::nullopt);
  EXPECT_EQ(positiveEntry(m, "neg"), std::nullopt);
  EXPECT_EQ(positiveEntry(m, "missing"), std::nullopt);
  EXPECT_EQ(entryOrDefault(m, "zero", 4), 4);
  EXPECT_EQ(entryOrDefault(m, "neg", 4), -3);
  EXPECT_EQ(entryOrDefault(m, "missing"), 0);
  EXPECT_EQ(positiveEntryOr(m, "neg", 80).weight, 80);
  EXPECT_TRUE(positiveEntryOr(m, "neg", 80).usedDefault);
  EXPECT_FALSE(positiveEntryOr(m, "pos", 80).usedDefault);
}

TEST(PenaltiesTest, FormC) {
  struct Case {
    const char* name;
    records::PenaltyWeights penalties;
    bool weighed;
    int64_t wantHeur;
  };
  const Case cases[] = {
      {"positive", {{"t", 7}}, true, 17},
      {"missing leaves no trace", {}, false, 10},
      {"zero leaves no trace", {{"t", 0}}, false, 10},
      {"negative leaves no trace", {{"t", -3}}, false, 10},
  };
  for (const auto& c : cases) {
    ScoreContext ctx = withPenalties(c.penalties);
    EXPECT_EQ(addPositiveWeight(ctx, "t"), c.weighed) << c.name;
    EXPECT_EQ(ctx.heur, c.wantHeur) << c.name;
    EXPECT_EQ(ctx.tags.Has("t"), c.weighed) << c.name;
  }
}

TEST(PenaltiesTest, FormCWithDefault) {
  struct Case {
    const char* name;
    records::PenaltyWeights penalties;
    int64_t wantWeight;
    bool wantDefault;
  };
  const Case cases[] = {
      {"entry", {{"t", 30}}, 30, false},
      {"missing", {}, 80, true},
      {"zero", {{"t", 0}}, 80, true},
      {"negative", {{"t", -5}}, 80, true},
  };
  for (const auto& c : cases) {
    ScoreContext ctx = withPenalties(c.penalties);
    const WeightUse u = addPositiveWeightOr(ctx, "t", 80);
    EXPECT_EQ(u.weight, c.wantWeight) << c.name;
    EXPECT_EQ(u.usedDefault, c.wantDefault) << c.name;
    EXPECT_EQ(ctx.heur, 10 + c.wantWeight) << c.name;
    EXPECT_TRUE(ctx.tags.Has("t")) << c.name;
  }
}

TEST(PenaltiesTest, WeightsWrap) {
  ScoreContext ctx = withPenalties({{"t", INT64_MAX}});
  addTaggedWeight(ctx, "t");
  EXPECT_EQ(ctx.heur, INT64_MIN + 9);
}

TEST(PenaltiesTest, DefaultPenaltySuffix) {
  auto sink = std::make_shared<testsupport::CaptureSink>();
  base::log::setSinks({sink});
  logWeighed("[SCORE] x detected on h", true);
  logWeighed("[SCORE] y detected on h", false);
  base::log::setSinks({base::log::stderrSink()});
  const auto l = sink->lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(l[0].ends_with(" [SCORE] x detected on h (default penalty)")) << l[0];
  EXPECT_TRUE(l[1].ends_with(" [SCORE] y detected on h")) << l[1];
}

}  // namespace
}  // namespace scoring
