#include "scoring/route.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/env.h"
#include "records/policy_holder.h"
#include "support/fake_request.h"

namespace scoring {
namespace {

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

}  // namespace
}  // namespace scoring
