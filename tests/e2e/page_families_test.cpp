// Verdicts of the credential, kit and tiered threat family heuristics through
// "/score": weights from the policy's page penalties, tags, "[SCORE]" lines
// and the score log line, byte for byte.
#include <gtest/gtest.h>

#include "e2e_common.h"

namespace e2e {
namespace {

// The fixture policy with page penalties for the findings below.
const std::string kFamiliesPolicy = R"({
  "version": 1,
  "ml": {"enabled": true, "ml_boost_max": 40, "fail_open": true},
  "thresholds": {"block": 70, "warn": 40},
  "allowlist": {"etld_plus_one": ["example.com"]},
  "heuristics": {
    "page_penalties": {
      "hidden_login_flow": 25,
      "phishing_kit_dom_pattern": 30,
      "text_obfuscation": 5,
      "tech_support_scam_high": 40,
      "tech_support_scam_low": 10,
      "gov_impersonation_high": 50,
      "gov_trust_banner_clone": 7,
      "device_code_phishing_medium": 0,
      "device_code_no_credential_inputs": 4
    }
  },
  "info_stealer": {"disabled": true}
})";

class PageFamilies : public SharedAgentSuite<PageFamilies> {
 public:
  static std::string suitePolicy() { return kFamiliesPolicy; }

 protected:
  // Posts `body` to "/score"; the answer and the log lines it wrote, up to
  // and including its score line.
  static std::pair<HttpAnswer, std::vector<std::string>> score(const std::string& body) {
    return postLogged(*agent_, "/score", body, hasLineStarting("{"));
  }
};

TEST_F(PageFamilies, Verdicts) {
  struct Case {
    const char* name;
    std::string body;
    std::string verdict;  // took_ms masked
    std::vector<std::string> log;
  };
  const Case cases[] = {
      // The login page on an untrusted host is tagged by its own stage (no weight
      // in this policy).
      {"kit page with a hidden login flow",
       R"({"url":"https://secure-login.evil.test/signin","signals":{"looks_login":true,)"
       R"("has_phishing_kit_dom":true,"kit_id_hits":3,"kit_class_hits":1,"kit_js_hits":0,)"
       R"("has_text_obfuscation":true,"empty_tag_breaks":12,)"
       R"("has_hidden_login_flow":true,"hidden_password_sections":1,"total_hidden_sections":2}})",
       R"({"url":"https://secure-login.evil.test/signin","p_phish":0.25,"heur":90,"final":100,)"
       R"("decision":"BLOCK","tags":["hidden_login_flow","login_on_untrusted","phishing_kit_dom_pattern",)"
       R"("text_obfuscation"],"took_ms":0})"
       "\n",
       {"[SCORE] phishing_kit_dom_pattern detected on secure-login.evil.test: id_hits=3, "
        "class_hits=1, js_hits=0",
        "[SCORE] text_obfuscation detected on secure-login.evil.test: empty_tag_breaks=12",
        "[SCORE] hidden_login_flow detected on secure-login.evil.test: hidden_pwd_sections=1, "
        "total_hidden=2",
        R"({"decision":"BLOCK","empty_tag_breaks":12,"etld1":"evil.test","final":100,)"
        R"("heur":90,"hidden_login_flow":true,"hidden_password_sections":1,)"
        R"("host":"secure-login.evil.test","kit_class_hits":1,"kit_id_hits":3,"kit_js_hits":0,)"
        R"("level":"BLOCK","p":0.25,"phishing_kit_dom":true,)"
        R"("tags":["hidden_login_flow","login_on_untrusted","phishing_kit_dom_pattern","text_obfuscation"],)"
        R"("text_obfuscation":true,"total_hidden_sections":2,)"
        R"("url":"https://secure-login.evil.test/signin"})"}},
      // The tech-support confidence in capitals is high; the government one
      // is compared as sent, so "High" selects no tier while the trust-banner
      // finding still counts; a device-code tier whose entry is 0 adds
      // nothing, its companions still do.
      {"tiered families",
       R"({"url":"https://alert.evil.test/","signals":{"has_tech_support_scam":true,)"
       R"("tech_support_confidence":"HIGH","tech_support_phone":true,)"
       R"("has_gov_impersonation":true,"gov_impersonation_confidence":"High",)"
       R"("gov_has_trust_banner":true,"gov_matched_agency":"irs",)"
       R"("has_device_code_phishing":true,"device_code_phishing_confidence":"medium",)"
       R"("has_no_credential_inputs":true}})",
       R"({"url":"https://alert.evil.test/","p_phish":0.25,"heur":81,"final":91,)"
       R"("decision":"BLOCK","tags":["device_code_no_credential_inputs",)"
       R"("gov_trust_banner_clone","tech_support_scam_high"],"took_ms":0})"
       "\n",
       {"[SCORE] tech_support_scam_high detected on alert.evil.test (fullscreen=false, "
        "phone=true, audio=false)",
        "[SCORE] device_code_no_credential_inputs on alert.evil.test: aggregate=true, "
        "structural=false",
        "[SCORE] gov_trust_banner_clone on alert.evil.test",
        R"({"clipboard_code_injection":false,"cross_brand_lure":false,"decision":"BLOCK",)"
        R"("device_api_polling":false,"device_api_polling_count":0,"device_auth_link":false,)"
        R"("device_auth_link_target":"","device_code_confidence":"medium",)"
        R"("device_code_display":false,"device_code_value":"","etld1":"evil.test","final":91,)"
        R"("gov_brand_phrase_count":0,"gov_has_brand_text":false,"gov_has_cms_clone":false,)"
        R"("gov_has_kit_fingerprint":false,"gov_has_payment_urgency":false,)"
        R"("gov_has_seal_logo":false,"gov_has_trust_banner":true,"gov_impersonation":true,)"
        R"("gov_impersonation_confidence":"High","gov_impersonation_weight":0,)"
        R"("gov_kit_fake_auth_meta":false,"gov_kit_hex_keywords":false,)"
        R"("gov_kit_sailors_span":false,"gov_matched_agency":"irs","heur":81,)"
        R"("host":"alert.evil.test","level":"BLOCK","lure_brand":"","p":0.25,)"
        R"("tags":["device_code_no_credential_inputs","gov_trust_banner_clone",)"
        R"("tech_support_scam_high"],"tech_support_audio":false,)"
        R"("tech_support_confidence":"HIGH","tech_support_fullscreen":false,)"
        R"("tech_support_phone":true,"tech_support_scam":true,)"
        R"("url":"https://alert.evil.test/"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [a, lines] = score(c.body);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(maskTookMs(a.body), c.verdict);
    EXPECT_EQ(lines, c.log);
  }
}

}  // namespace
}  // namespace e2e
