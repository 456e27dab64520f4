#include "scoring/route.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/env.h"
#include "records/policy.h"
#include "records/policy_holder.h"
#include "score_fixture.h"
#include "support/fake_request.h"
#include "support/test_support.h"

namespace scoring {
namespace {

using testing::ScoringTest;
using testsupport::FakeRequest;
using testsupport::FakeResponse;

TEST(ScoreRoute, Refusals) {
  struct Case {
    const char* name;
    const char* method;
    std::string body;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {"GET", "GET", "{}", 405, "POST only\n"},
      {"lower-case post", "post", "{}", 405, "POST only\n"},
      {"HEAD", "HEAD", "", 405, "POST only\n"},
      {"empty body", "POST", "", 400, "bad json\n"},
      {"white space only", "POST", " \n ", 400, "bad json\n"},
      {"syntax error", "POST", "{\"url\":", 400, "bad json\n"},
      {"heur with a fraction", "POST", R"({"url":"u","heur":30.5})", 400, "bad json\n"},
      {"heur as a string", "POST", R"({"url":"u","heur":"30"})", 400, "bad json\n"},
      {"heur beyond 64 bits", "POST", R"({"heur":9223372036854775808})", 400, "bad json\n"},
      {"url as an object", "POST", R"({"url":{}})", 400, "bad json\n"},
      {"signals as an array", "POST", R"({"url":"u","signals":[]})", 400, "bad json\n"},
      {"signals as a string", "POST", R"({"url":"u","signals":"x"})", 400, "bad json\n"},
      {"signals as a number", "POST", R"({"url":"u","signals":1})", 400, "bad json\n"},
      {"signals holding a huge number", "POST", R"({"url":"u","signals":{"x":1e400}})", 400,
       "bad json\n"},
      {"a string body", "POST", "\"u\"", 400, "bad json\n"},
      {"too large", "POST", std::string(kMaxScoreBodyBytes + 1, ' '), 413,
       "request body too large\n"},
  };
  // A refused request never reaches the scorer.
  const platform::Env& env = platform::systemEnv();
  records::policyHolder pol(*env.clock);
  const PageScorer scorer(env, pol, {});
  const ScoreRoute route(scorer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRequest req(c.method, "/score", c.body);
    FakeResponse w;
    route.serve(req, w);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.answer);
    EXPECT_EQ(w.headers["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ(w.headers["X-Content-Type-Options"], "nosniff");
  }
}

// Whole page reports through the route, scored with a policy that weighs
// every page tag: the verdict and the log lines must stay byte for byte
// those in the golden files (written when the decoder still copied every
// text). mixed_report.json varies case, spacing and non-ASCII letters in
// its texts and sets most flags and confidences; report_5k.json is what
// bench/net/make_score_body.py writes for 5,000 bytes.
TEST_F(ScoringTest, ReportsKeepTheirGoldenVerdictAndLog) {
  const std::string dir = PELAGRIN_TESTDATA_DIR "/scoring/";
  auto policy = records::decodePolicy(testsupport::readFile(dir + "weighed_policy.json"));
  ASSERT_TRUE(policy.ok()) << policy.error().message();
  install(*policy);
  proba_ = 0.625;
  const ScoreRoute route(scorer());
  for (const char* name : {"mixed_report", "report_5k"}) {
    SCOPED_TRACE(name);
    clearLog();
    FakeRequest req("POST", "/score", testsupport::readFile(dir + name + ".json"));
    FakeResponse w;
    route.serve(req, w);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, testsupport::readFile(dir + name + ".verdict"));
    std::string log;
    for (const std::string& line : lines()) log += line + "\n";
    EXPECT_EQ(log, testsupport::readFile(dir + name + ".log"));
  }
}

}  // namespace
}  // namespace scoring
