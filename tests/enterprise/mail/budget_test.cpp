#include "enterprise/mail/budget.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "enterprise/enterprise_test_util.h"
#include "records/policy_holder.h"
#include "support/manual_clock.h"
#include "support/test_env.h"

namespace enterprise {
namespace {

// 2026-12-14T14:00:00Z.
const base::Time k1400 = base::Time::unix(1'797'256'800, 0);

class BudgetTest : public ::testing::Test {
 protected:
  std::string file() const { return dir_.path() + "/Pelagrin/speculative_rate_limit.json"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(dir_.path() + "/Pelagrin");
    ASSERT_TRUE(base::writeFileOwnerOnly(file(), text));
  }
  enttest::TempDir dir_;
  enttest::EnvVar env_{"ProgramData", dir_.path().c_str()};
  enttest::LogCapture log_;
  testsupport::ManualClock clock_{testsupport::ManualClock::Sleep::Blocks, k1400, 0};
  platform::Env siemEnv_ = testsupport::envWithClock(clock_);
  records::policyHolder pol_{base::systemClock()};
  Context cx_{siemEnv_, Options{}, pol_};
};

TEST_F(BudgetTest, HourBoundaryAndTheFile) {
  for (int i = 0; i < 10; ++i) incrementSpeculativeRateLimitCount(cx_, "ada@contoso.com");
  incrementSpeculativeRateLimitCount(cx_, "Ada@contoso.com");
  clock_.setNow(k1400.add(base::kHour - base::kSecond));  // 14:59:59
  auto c = checkSpeculativeRateLimitBudget(cx_, "ada@contoso.com", 10);
  EXPECT_FALSE(c.allowed);
  EXPECT_EQ(c.count, 10);
  EXPECT_EQ(c.limit, 10);
  EXPECT_TRUE(checkSpeculativeRateLimitBudget(cx_, "Ada@contoso.com", 10).allowed);
  EXPECT_EQ(
      enttest::contents(file()),
      "{\n  \"version\": 1,\n  \"buckets\": {\n    \"Ada@contoso.com\": {\n      \"windowStart\": "
      "\"2026-12-14T14:00:00Z\",\n      \"count\": 1\n    },\n    \"ada@contoso.com\": {\n      "
      "\"windowStart\": \"2026-12-14T14:00:00Z\",\n      \"count\": 10\n    }\n  }\n}");
  EXPECT_EQ(enttest::fileMode(file()), 0600u);
  EXPECT_FALSE(enttest::exists(file() + ".tmp"));

  clock_.setNow(k1400.add(base::kHour));  // 15:00:00
  c = checkSpeculativeRateLimitBudget(cx_, "ada@contoso.com", 10);
  EXPECT_TRUE(c.allowed);
  EXPECT_EQ(c.count, 0);
  incrementSpeculativeRateLimitCount(cx_, "ada@contoso.com");
  EXPECT_NE(enttest::contents(file()).find(
                "\"windowStart\": \"2026-12-14T15:00:00Z\",\n      \"count\": 1\n"),
            std::string::npos);

  // A restart reads the counts back.
  resetSpeculativeRateLimitState(cx_);
  incrementSpeculativeRateLimitCount(cx_, "ada@contoso.com");
  EXPECT_EQ(checkSpeculativeRateLimitBudget(cx_, "ada@contoso.com", 2).count, 2);
  EXPECT_TRUE(log_.has("[speculative_rate_limit] loaded 2 active bucket(s) from " + file()));
}

TEST_F(BudgetTest, NoLimitRefusesWithoutAFile) {
  for (int64_t limit : {0, -1}) {
    auto c = checkSpeculativeRateLimitBudget(cx_, "ada@contoso.com", limit);
    EXPECT_FALSE(c.allowed);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.limit, limit);
  }
  EXPECT_FALSE(checkSpeculativeRateLimitBudget(cx_, "", 10).allowed);
  incrementSpeculativeRateLimitCount(cx_, "");
  EXPECT_FALSE(enttest::exists(file()));
}

TEST_F(BudgetTest, LoadKeepsRecentBucketsOnly) {
  write(R"({"version":1,"buckets":{"old@x":{"windowStart":"2026-12-14T11:00:00Z","count":9},)"
        R"("recent@x":{"windowStart":"2026-12-14T12:30:00Z","count":9}}})");
  clock_.setNow(k1400);
  EXPECT_TRUE(checkSpeculativeRateLimitBudget(cx_, "recent@x", 5).allowed);  // another hour: fresh
  EXPECT_TRUE(log_.has("[speculative_rate_limit] loaded 1 active bucket(s) from " + file()));
}

// A spend in the bucket's own hour adds one, whatever the count says.
TEST_F(BudgetTest, SpendAddsToAnyCountOfTheHour) {
  write(R"({"version":1,"buckets":{"a@x":{"windowStart":"2026-12-14T14:00:00Z","count":0},)"
        R"("b@x":{"windowStart":"2026-12-14T14:00:00Z","count":-3}}})");
  incrementSpeculativeRateLimitCount(cx_, "a@x");
  incrementSpeculativeRateLimitCount(cx_, "b@x");
  EXPECT_EQ(checkSpeculativeRateLimitBudget(cx_, "a@x", 10).count, 1);
  EXPECT_EQ(checkSpeculativeRateLimitBudget(cx_, "b@x", 10).count, -2);
}

// Window starts over Go's whole range; one without a time (null or missing:
// Go's zero time) is a bucket of long ago, dropped alone.
TEST_F(BudgetTest, LoadReadsWindowStartsAsGoTimes) {
  write(R"({"version":1,"buckets":{)"
        R"("null@x":{"windowStart":null,"count":5},)"
        R"("missing@x":{"count":5},)"
        R"("zero@x":{"windowStart":"0001-01-01T00:00:00Z","count":5},)"
        R"("ancient@x":{"windowStart":"1600-01-01T00:00:00Z","count":5},)"
        R"("future@x":{"windowStart":"2999-01-01T00:00:00Z","count":5},)"
        R"("now@x":{"windowStart":"2026-12-14T15:00:00+01:00","count":7}}})");
  auto now = checkSpeculativeRateLimitBudget(cx_, "now@x", 10);
  EXPECT_EQ(now.count, 7);
  EXPECT_TRUE(log_.has("[speculative_rate_limit] loaded 2 active bucket(s) from " + file()));
  EXPECT_TRUE(enttest::exists(file()));
  EXPECT_EQ(checkSpeculativeRateLimitBudget(cx_, "null@x", 10).count, 0);
  incrementSpeculativeRateLimitCount(cx_, "now@x");
  const std::string text = enttest::contents(file());
  EXPECT_NE(text.find("\"future@x\": {\n      \"windowStart\": \"2999-01-01T00:00:00Z\",\n      "
                      "\"count\": 5\n    }"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"now@x\": {\n      \"windowStart\": \"2026-12-14T14:00:00Z\",\n      "
                      "\"count\": 8\n    }"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("null@x"), std::string::npos) << text;
}

TEST_F(BudgetTest, DamagedOrOtherVersionFiles) {
  write("{not json");
  EXPECT_TRUE(checkSpeculativeRateLimitBudget(cx_, "a@x", 1).allowed);
  EXPECT_FALSE(enttest::exists(file()));
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_EQ(log_.lines()[0].rfind("[speculative_rate_limit] WARN: parse failed: ", 0), 0u);

  // A window start that is no time spoils the whole file, with Go's reason.
  resetSpeculativeRateLimitState(cx_);
  write(R"({"version":1,"buckets":{"a@x":{"windowStart":"14:00","count":1}}})");
  log_.clear();
  EXPECT_TRUE(checkSpeculativeRateLimitBudget(cx_, "a@x", 1).allowed);
  EXPECT_FALSE(enttest::exists(file()));
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{
                "[speculative_rate_limit] WARN: parse failed: parsing time \"\\\"14:00\\\"\" as "
                "\"\\\"2006-01-02T15:04:05Z07:00\\\"\": cannot parse \"0\\\"\" as \"2006\"; "
                "deleting corrupt file and starting with empty state"});

  resetSpeculativeRateLimitState(cx_);
  write(R"({"version":2,"buckets":{"a@x":{"windowStart":"2026-12-14T14:00:00Z","count":9}}})");
  log_.clear();
  EXPECT_TRUE(checkSpeculativeRateLimitBudget(cx_, "a@x", 1).allowed);
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{"[speculative_rate_limit] WARN: file version 2 not supported "
                                     "(expected 1); starting with empty state"});
  EXPECT_TRUE(enttest::exists(file()));
  incrementSpeculativeRateLimitCount(cx_, "a@x");
  EXPECT_EQ(enttest::contents(file()).rfind("{\n  \"version\": 1,", 0), 0u);
}

TEST(TopOfHour, UTCHours) {
  EXPECT_EQ(topOfHour(k1400.add(base::kHour - base::kNanosecond)), k1400);
  EXPECT_EQ(topOfHour(k1400), k1400);
}

}  // namespace
}  // namespace enterprise
