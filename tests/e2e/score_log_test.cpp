// The "/score" log lines of a running agent: the JSON line of a scored page
// with its detector keys, the "[ALLOW]" line of an allowlisted one, and the
// secrets that a logged URL never shows.
#include <gtest/gtest.h>

#include "e2e_common.h"

namespace e2e {
namespace {

class ScoreLog : public SharedAgentSuite<ScoreLog> {
 protected:
  // Posts `body` to "/score"; the answer and the log lines it wrote (up to
  // and including its score or "[ALLOW]" line).
  static std::pair<HttpAnswer, std::vector<std::string>> score(const std::string& body) {
    return postLogged(*agent_, "/score", body, [](const std::vector<std::string>& ls) {
      return hasLineStarting("{")(ls) || hasLineStarting("[ALLOW] ")(ls);
    });
  }
};

TEST_F(ScoreLog, VerdictAndLogLineBytes) {
  struct Case {
    const char* name;
    std::string body;
    std::string verdict;  // took_ms masked
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"allowlisted: password and token parameters redacted in the line only",
       R"({"url":"https://user:hunter2@www.example.com/cb?code=abc&state=1#access_token=t"})",
       R"({"url":"https://user:hunter2@www.example.com/cb?code=abc\u0026state=1#access_token=t",)"
       R"("p_phish":0,"heur":30,"final":0,"decision":"ALLOW","took_ms":0})"
       "\n",
       {"[ALLOW] host=www.example.com etld1=example.com "
        "url=https://xxxxx@www.example.com/cb?code=REDACTED&state=1#access_token=REDACTED"}},
      {"allowlisted by a host with capitals and a port",
       R"({"url":"https://WWW.Example.COM:8443/p?Token=1&sig=2&signature=3"})",
       R"({"url":"https://WWW.Example.COM:8443/p?Token=1\u0026sig=2\u0026signature=3",)"
       R"("p_phish":0,"heur":30,"final":0,"decision":"ALLOW","took_ms":0})"
       "\n",
       {"[ALLOW] host=www.example.com etld1=example.com "
        "url=https://WWW.Example.COM:8443/p?Token=REDACTED&sig=REDACTED&signature=REDACTED"}},
      {"scored: every secret parameter, userinfo, blanks trimmed in the line",
       R"({"url":" https://u:pw@login.example.org/cb?access_token=a&id_token=b&refresh_token=c)"
       R"(&client_secret=d&password=e&token=f&sig=g&keep=1&x=<&#code=h "})",
       R"({"url":" https://u:pw@login.example.org/cb?access_token=a\u0026id_token=b)"
       R"(\u0026refresh_token=c\u0026client_secret=d\u0026password=e\u0026token=f\u0026sig=g)"
       R"(\u0026keep=1\u0026x=\u003c\u0026#code=h ","p_phish":0.25,"heur":30,"final":40,)"
       R"("decision":"WARN","took_ms":0})"
       "\n",
       {R"({"decision":"WARN","etld1":"example.org","final":40,"heur":30,)"
        R"("host":"login.example.org","level":"WARN","p":0.25,"tags":[],)"
        R"("url":"https://xxxxx@login.example.org/cb?access_token=REDACTED)"
        R"(\u0026id_token=REDACTED\u0026refresh_token=REDACTED\u0026client_secret=REDACTED)"
        R"(\u0026password=REDACTED\u0026token=REDACTED\u0026sig=REDACTED\u0026keep=1)"
        R"(\u0026x=\u003c\u0026#code=REDACTED"})"}},
      // An IP address has no registrable domain: the last two labels, as the
      // public suffix rules give for an unknown top-level label.
      {"scored with a reason tag",
       R"({"url":"http://10.1.2.3/a.js","heur":25})",
       R"({"url":"http://10.1.2.3/a.js","p_phish":0.25,"heur":45,"final":55,)"
       R"("decision":"WARN","tags":["script_ext"],"took_ms":0})"
       "\n",
       {R"({"decision":"WARN","etld1":"2.3","final":55,"heur":45,"host":"10.1.2.3",)"
        R"("level":"WARN","p":0.25,"tags":["script_ext"],"url":"http://10.1.2.3/a.js"})"}},
      {"an empty page report adds no detector key",
       R"({"url":"https://example.org/p","signals":{}})",
       R"({"url":"https://example.org/p","p_phish":0.25,"heur":30,"final":40,)"
       R"("decision":"WARN","took_ms":0})"
       "\n",
       {R"({"decision":"WARN","etld1":"example.org","final":40,"heur":30,)"
        R"("host":"example.org","level":"WARN","p":0.25,"tags":[],)"
        R"("url":"https://example.org/p"})"}},
      // Exfiltration without high-confidence hits; the MFA row repeats the
      // OTP count; one payment flag writes all thirteen payment keys; the
      // inline counts are derived from the indicators; the multi-brand kit
      // weighs its built-in 80 without a policy entry.
      {"a page report with detector findings",
       R"({"url":"https://shop.example.net/login","signals":{"has_suspicious_exfil":true,)"
       R"("suspicious_exfil_count":2,"high_confidence_exfil_count":0,)"
       R"("inlineScriptIndicators":[{"base64Sequences":5,"maxLen":0,"snippet":"abc"}],)"
       R"("has_cloudkeeper_iframe":true,"cloudkeeper_iframe_domain":"ck.example",)"
       R"("has_mfa_impersonation":true,"otp_placeholder_hits":2,)"
       R"("is_multi_brand_phishing":true,"multi_brand_count":2,)"
       R"("multi_brand_list":["Microsoft","<Okta>"],"inline_b64_count":99}})",
       R"({"url":"https://shop.example.net/login","p_phish":0.25,"heur":110,"final":100,)"
       R"("decision":"BLOCK","tags":["multi_brand_phishing_kit"],"took_ms":0})"
       "\n",
       {"[SCORE] CRITICAL: multi_brand_phishing_kit detected on shop.example.net: "
        "brands=[Microsoft <Okta>] (default penalty)",
        R"({"cajipay_gateway":false,"cajipay_indicator_count":0,"cajipay_payment_fraud":true,)"
        R"("chinese_dev_comments":false,"cj_iframe_listener":false,)"
        R"("cloudkeeper_domain":"ck.example","cloudkeeper_iframe":true,"decision":"BLOCK",)"
        R"("etld1":"example.net","final":100,"github_payment_icons":false,"heur":110,)"
        R"("hidden_urgency_content":false,"host":"shop.example.net","inline_b64_count":5,)"
        R"("inline_b64_max_len":3,"known_payment_processor":false,"level":"BLOCK",)"
        R"("mfa_image_hits":0,"mfa_impersonation":true,"mfa_otp_placeholder_hits":2,)"
        R"("mfa_phrase_hits":0,"multi_brand_count":2,)"
        R"("multi_brand_list":["Microsoft","\u003cOkta\u003e"],"multi_brand_phishing":true,)"
        R"("otp_placeholder_hits":2,"p":0.25,"platform_mismatch":false,"suspicious_exfil":true,)"
        R"("suspicious_exfil_count":2,"tags":["multi_brand_phishing_kit"],)"
        R"("url":"https://shop.example.net/login",)"
        R"("woocommerce_checkout":false,"xo_iframe_parent_redirect":false})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [a, lines] = score(c.body);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["Content-Type"], "application/json");
    EXPECT_EQ(maskTookMs(a.body), c.verdict);
    EXPECT_EQ(lines, c.log);
  }
}

// A number beyond the double range anywhere in the report fails the whole
// request, which then logs nothing.
TEST_F(ScoreLog, ReportWithANumberOutOfRangeIsRefused) {
  const std::string bodies[] = {
      R"({"url":"https://example.org/x","signals":{"unread_member":1e400}})",
      R"({"url":"https://example.org/x","signals":{"deep":{"list":[1,-1e400]}}})",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    const size_t mark = agent_->process->logLines().size();
    HttpAnswer a = http(agent_->port, "POST", "/score", body);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "bad json\n");
    EXPECT_EQ(a.headers["Content-Type"], "text/plain; charset=utf-8");
    // The next scored request's line is the first line after the refusal.
    auto [next, lines] = score(R"({"url":"https://example.org/after"})");
    ASSERT_EQ(next.status, 200);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"url\":\"https://example.org/after\""), std::string::npos)
        << lines[0];
    auto all = agent_->process->logLines();
    EXPECT_EQ(all.size(), mark + 1);
  }
}

}  // namespace
}  // namespace e2e
