#include "enterprise/mail/budget.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "enterprise/enterprise_test_util.h"
#include "enterprise/siem/clock.h"

namespace enterprise {
namespace {

// 2026-12-14T14:00:00Z.
constexpr int64_t kHourNanos = 3'600'000'000'000;
const base::Time k1400 = base::Time::fromUnixSeconds(1'797'256'800);

class BudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setSIEMClock(&clock_);
    resetSpeculativeRateLimitState();
  }
  void TearDown() override {
    resetSpeculativeRateLimitState();
    setSIEMClock(nullptr);
  }
  std::string file() const { return dir_.path() + "/Pelagrin/speculative_rate_limit.json"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(dir_.path() + "/Pelagrin");
    ASSERT_TRUE(base::writeFileOwnerOnly(file(), text));
  }
  enttest::TempDir dir_;
  enttest::EnvVar env_{"ProgramData", dir_.path().c_str()};
  enttest::LogCapture log_;
  base::ManualClock clock_{k1400};
};

TEST_F(BudgetTest, HourBoundaryAndTheFile) {
  for (int i = 0; i < 10; ++i) incrementSpeculativeRateLimitCount("ada@contoso.com");
  incrementSpeculativeRateLimitCount("Ada@contoso.com");
  clock_.setNow(k1400 + base::Duration(kHourNanos - 1'000'000'000));  // 14:59:59
  auto c = checkSpeculativeRateLimitBudget("ada@contoso.com", 10);
  EXPECT_FALSE(c.allowed);
  EXPECT_EQ(c.count, 10);
  EXPECT_EQ(c.limit, 10);
  EXPECT_TRUE(checkSpeculativeRateLimitBudget("Ada@contoso.com", 10).allowed);
  EXPECT_EQ(
      enttest::contents(file()),
      "{\n  \"version\": 1,\n  \"buckets\": {\n    \"Ada@contoso.com\": {\n      \"windowStart\": "
      "\"2026-12-14T14:00:00Z\",\n      \"count\": 1\n    },\n    \"ada@contoso.com\": {\n      "
      "\"windowStart\": \"2026-12-14T14:00:00Z\",\n      \"count\": 10\n    }\n  }\n}");
  EXPECT_EQ(enttest::fileMode(file()), 0600u);
  EXPECT_FALSE(enttest::exists(file() + ".tmp"));

  clock_.setNow(k1400 + base::Duration(kHourNanos));  // 15:00:00
  c = checkSpeculativeRateLimitBudget("ada@contoso.com", 10);
  EXPECT_TRUE(c.allowed);
  EXPECT_EQ(c.count, 0);
  incrementSpeculativeRateLimitCount("ada@contoso.com");
  EXPECT_NE(enttest::contents(file()).find(
                "\"windowStart\": \"2026-12-14T15:00:00Z\",\n      \"count\": 1\n"),
            std::string::npos);

  // A restart reads the counts back.
  resetSpeculativeRateLimitState();
  incrementSpeculativeRateLimitCount("ada@contoso.com");
  EXPECT_EQ(checkSpeculativeRateLimitBudget("ada@contoso.com", 2).count, 2);
  EXPECT_TRUE(log_.has("[speculative_rate_limit] loaded 2 active bucket(s) from " + file()));
}

TEST_F(BudgetTest, NoLimitRefusesWithoutAFile) {
  for (int64_t limit : {0, -1}) {
    auto c = checkSpeculativeRateLimitBudget("ada@contoso.com", limit);
    EXPECT_FALSE(c.allowed);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.limit, limit);
  }
  EXPECT_FALSE(checkSpeculativeRateLimitBudget("", 10).allowed);
  incrementSpeculativeRateLimitCount("");
  EXPECT_FALSE(enttest::exists(file()));
}

TEST_F(BudgetTest, LoadKeepsRecentBucketsOnly) {
  write(R"({"version":1,"buckets":{"old@x":{"windowStart":"2026-12-14T11:00:00Z","count":9},)"
        R"("recent@x":{"windowStart":"2026-12-14T12:30:00Z","count":9}}})");
  clock_.setNow(k1400);
  EXPECT_TRUE(checkSpeculativeRateLimitBudget("recent@x", 5).allowed);  // another hour: fresh
  EXPECT_TRUE(log_.has("[speculative_rate_limit] loaded 1 active bucket(s) from " + file()));
}

TEST_F(BudgetTest, DamagedOrOtherVersionFiles) {
  write("{not json");
  EXPECT_TRUE(checkSpeculativeRateLimitBudget("a@x", 1).allowed);
  EXPECT_FALSE(enttest::exists(file()));
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_EQ(log_.lines()[0].rfind("[speculative_rate_limit] WARN: parse failed: ", 0), 0u);

  resetSpeculativeRateLimitState();
  write(R"({"version":2,"buckets":{"a@x":{"windowStart":"2026-12-14T14:00:00Z","count":9}}})");
  log_.clear();
  EXPECT_TRUE(checkSpeculativeRateLimitBudget("a@x", 1).allowed);
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{"[speculative_rate_limit] WARN: file version 2 not supported "
                                     "(expected 1); starting with empty state"});
  EXPECT_TRUE(enttest::exists(file()));
  incrementSpeculativeRateLimitCount("a@x");
  EXPECT_EQ(enttest::contents(file()).rfind("{\n  \"version\": 1,", 0), 0u);
}

TEST(TopOfHour, UTCHours) {
  EXPECT_EQ(topOfHour(k1400 + base::Duration(59 * 60'000'000'000LL + 999'999'999)), k1400);
  EXPECT_EQ(topOfHour(k1400), k1400);
}

}  // namespace
}  // namespace enterprise
