// "/healthz" and "/score" over HTTP: refusals and verdict bytes.
#include <regex>

#include <gtest/gtest.h>

#include "e2e_common.h"

namespace e2e {
namespace {

class ScoreRoute : public SharedAgentSuite<ScoreRoute> {};

// The method and the body are ignored here; unlike the refusals, the answer "ok" has no trailing
// newline.
TEST_F(ScoreRoute, HealthAnswersOkToAnyMethod) {
  for (const char* method : {"GET", "POST", "PUT"}) {
    SCOPED_TRACE(method);
    HttpAnswer a = http(port(), method, "/healthz", "x");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "ok");
    EXPECT_EQ(a.headers["Content-Type"], "text/plain; charset=utf-8");
  }
}

// Method names match case-sensitively, so "post" is refused like GET. heur must be a whole JSON
// number and signals an object or null (null passes in VerdictBytes); anything else makes the
// whole request bad json.
TEST_F(ScoreRoute, Refusals) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    std::string body;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {"GET", "GET", "/score", "", 405, "POST only\n"},
      {"lower-case post", "post", "/score", "{}", 405, "POST only\n"},
      {"empty body", "POST", "/score", "", 400, "bad json\n"},
      {"syntax error", "POST", "/score", "{\"url\":", 400, "bad json\n"},
      {"heur with a fraction", "POST", "/score", R"({"url":"u","heur":30.5})", 400,
       "bad json\n"},
      {"heur as a string", "POST", "/score", R"({"url":"u","heur":"30"})", 400, "bad json\n"},
      {"signals as an array", "POST", "/score", R"({"url":"u","signals":[]})", 400, "bad json\n"},
      {"signals as a string", "POST", "/score", R"({"url":"u","signals":"s"})", 400,
       "bad json\n"},
      {"unknown path", "GET", "/scores", "", 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAnswer a = http(port(), c.method, c.path, c.body);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.answer);
    // Every refusal, including the 404 of an unknown path, is plain text with nosniff.
    EXPECT_EQ(a.headers["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ(a.headers["X-Content-Type-Options"], "nosniff");
  }
}

// The verdict with its time taken set to 0 (it varies with the machine).
std::string withoutTime(const std::string& body) {
  // The pattern matches only the digits after "took_ms":, so the rest of the verdict is still
  // compared byte for byte.
  return std::regex_replace(body, std::regex(R"("took_ms":\d+)"), "\"took_ms\":0");
}

// Read from the cases: with p_phish 0.25, final is heur plus 10, and 40 or 60 warns while 75
// blocks. heur -50 gives final 10, not -40, though heur is echoed as sent. The allowlisted host
// gets p_phish 0 and final 0 while heur stays 30.
TEST_F(ScoreRoute, VerdictBytes) {
  struct Case {
    const char* name;
    std::string body;
    std::string verdict;
  };
  // Member names match in any case, only the first JSON value of the body is read, and the URL
  // keeps its leading blank in the verdict.
  const Case cases[] = {
      {"heur absent is 30; classifier adds 10", R"({"url":"https://example.org/a"})",
       R"({"url":"https://example.org/a","p_phish":0.25,"heur":30,"final":40,)"
       R"("decision":"WARN","took_ms":0})" "\n"},
      {"heur 0 is 30", R"({"url":"https://example.org/a","heur":0})",
       R"({"url":"https://example.org/a","p_phish":0.25,"heur":30,"final":40,)"
       R"("decision":"WARN","took_ms":0})" "\n"},
      {"negative heur passes on", R"({"url":"https://example.org/a","heur":-50})",
       R"({"url":"https://example.org/a","p_phish":0.25,"heur":-50,"final":10,)"
       R"("decision":"ALLOW","took_ms":0})" "\n"},
      {"names in another case, signals null",
       R"({"URL":"https://example.org/b","Heur":65,"signals":null})",
       R"({"url":"https://example.org/b","p_phish":0.25,"heur":65,"final":75,)"
       R"("decision":"BLOCK","took_ms":0})" "\n"},
      {"only the first of two values", R"({"url":"https://example.org/c"} {"url":"x")",
       R"({"url":"https://example.org/c","p_phish":0.25,"heur":30,"final":40,)"
       R"("decision":"WARN","took_ms":0})" "\n"},
      {"HTML-safe escapes, URL as sent", R"({"url":" https://example.org/<b>&"})",
       R"({"url":" https://example.org/\u003cb\u003e\u0026","p_phish":0.25,"heur":30,)"
       R"("final":40,"decision":"WARN","took_ms":0})" "\n"},
      {"allowlisted", R"({"url":"https://www.example.com/x"})",
       R"({"url":"https://www.example.com/x","p_phish":0,"heur":30,"final":0,)"
       R"("decision":"ALLOW","took_ms":0})" "\n"},
      {"with a reason tag", R"({"url":"http://10.1.2.3/a.js"})",
       R"({"url":"http://10.1.2.3/a.js","p_phish":0.25,"heur":50,"final":60,)"
       R"("decision":"WARN","tags":["script_ext"],"took_ms":0})" "\n"},
      {"with an empty page report", R"({"url":"https://example.org/d","signals":{}})",
       R"({"url":"https://example.org/d","p_phish":0.25,"heur":30,"final":40,)"
       R"("decision":"WARN","took_ms":0})" "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAnswer a = http(port(), "POST", "/score", c.body);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["Content-Type"], "application/json");
    // The tags member appears only when there is a tag, between decision and took_ms.
    EXPECT_EQ(withoutTime(a.body), c.verdict);
  }
}

}  // namespace
}  // namespace e2e
