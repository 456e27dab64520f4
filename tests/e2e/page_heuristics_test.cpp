// "/score" with page reports through the running agent: the verdicts and the
// log lines of the page-heuristic stages, in the order they are written.
#include <gtest/gtest.h>

#include "e2e_common.h"

namespace e2e {
namespace {

// The classifier is off, so a verdict's final score is its heuristic score.
const std::string kHeuristicsPolicy = R"({
  "ml": {"enabled": false},
  "thresholds": {"block": 70, "warn": 40},
  "allowlist": {"etld_plus_one": ["example.com"], "idp": ["login.microsoftonline.com"]},
  "info_stealer": {"disabled": true},
  "heuristics": {
    "social_brand_bonus": 0,
    "federated_bonus": {"google": -4, "apple": -3, "oauth_same_site": -2},
    "redirect_param_names": ["redirect_uri"],
    "page_penalties": {
      "oauth_off_idp": 25, "login_on_untrusted": 30, "brand_text_mismatch": 30,
      "brand_asset_mismatch": 20, "login_iframe": 18, "overlay_mimic": 10,
      "form_action_cross_domain": 22, "cloud_static_login": 15, "aws_static_phish": 10,
      "paste_block": 5, "autocomplete_off": 6, "anti_debugger": 9, "devtools_evasion": 12,
      "script_obfuscation": 14, "captcha_gate": 8, "cloudflare_static_phish": 11,
      "full_viewport_xo_iframe": 9, "aitm_proxy_pattern": 13
    },
    "brand_tokens": ["microsoft", "office365", "okta", "paypal"],
    "brand_families": {"microsoft": ["microsoft", "office365"], "okta": ["okta"],
                       "paypal": ["paypal"]},
    "legit_evidence": {
      "marketing_vendor_threshold": 2, "marketing_stack_bonus": -5,
      "cookie_consent_bonus": -4, "payment_processor_bonus": -3,
      "max_total_legit_bonus": -10,
      "login_on_untrusted_soften_on_legit": true, "login_on_untrusted_min_legit_signals": 2,
      "login_on_untrusted_soften_divisor": 3,
      "grace_window_suppression": {
        "enabled": true, "min_trusted_signals": 1,
        "suppress_on_federated_sso": ["oauth_off_idp", "brand_text_mismatch"],
        "suppress_on_legit_evidence": ["Login_Iframe"], "min_legit_evidence_count": 2
      }
    }
  }
})";

// The class passes itself as the template argument of SharedAgentSuite and gives kHeuristicsPolicy
// through suitePolicy; every case below posts to the one agent reached through agent_, so cases
// must not depend on state another case leaves behind.
class PageHeuristics : public SharedAgentSuite<PageHeuristics> {
 public:
  // Returns a copy of the policy on each call, so callers can neither share nor alter the
  // constant.
  static std::string suitePolicy() { return kHeuristicsPolicy; }

 protected:
  // Posts `body` to "/score"; the answer and the log lines it wrote, up to
  // and including its score line.
  static std::pair<HttpAnswer, std::vector<std::string>> score(const std::string& body) {
    // The score line is the first new line that starts with "{"; the stage lines before it all
    // start with a bracketed tag such as "[SCORE]", "[LEGIT]", "[DEBUG]" or "[GRACE]", so they are
    // gathered in the order the agent wrote them.
    return postLogged(*agent_, "/score", body, hasLineStarting("{"));
  }

  // One request and everything expected from it; the expected log is compared whole, so it must
  // list every stage line as well as the score line.
  struct Case {
    const char* name;
    std::string body;
    // Held without the trailing newline; check adds it before comparing.
    std::string verdict;  // took_ms masked
    std::vector<std::string> log;
  };
  // Runs one case: labels failures with the case name, posts the body, and compares status, masked
  // body and log lines.
  static void check(const Case& c) {
    SCOPED_TRACE(c.name);
    auto [a, lines] = score(c.body);
    EXPECT_EQ(a.status, 200);
    // The answer body ends in a newline, which the cases leave out of verdict; maskTookMs zeroes
    // the timing so the comparison is byte for byte.
    EXPECT_EQ(maskTookMs(a.body), c.verdict + "\n");
    // A whole-vector comparison: a missing, extra or reordered stage line fails the case just as a
    // wrong score line does.
    EXPECT_EQ(lines, c.log);
  }
};

// Bonuses that lower the score for signs of a legitimate site, trusted sign-in providers or
// same-site OAuth.
TEST_F(PageHeuristics, TrustedContextAndLegitimacyBonuses) {
  // In the second case, 45 less 2 for same-site OAuth (redirect_uri on example.net, like the host
  // id.example.net) gives 43, which is at least warn 40 and below block 70, so WARN; in the first,
  // heur falls to -4 while final is expected to be 0.
  const Case cases[] = {
      {"legitimacy rows under the cap, federated bonuses, marketing and monitoring bonuses",
       R"({"url":"https://shop.example.net/","heur":50,"signals":{"social_brand_hits":1,)"
       R"("oauth_providers":["Google"," google ","facebook"],"marketing_vendor_count":2,)"
       R"("has_cookie_consent":true,"has_payment_processor":true,)"
       R"("payment_processors":["Stripe"],"is_heavy_marketing_site":true,)"
       R"("heavy_marketing_vendor_count":7,"has_apm_monitoring":true}})",
       // 50 - 6 (social) - 8 (google twice) - 10 (legit capped) - 15 - 15.
       R"({"url":"https://shop.example.net/","p_phish":0,"heur":-4,"final":0,)"
       R"("decision":"ALLOW","tags":["federated_google","heavy_marketing_site",)"
       R"("legit_apm_monitoring","legit_cookie_consent","legit_marketing_stack",)"
       R"("legit_payment_processor","social_brand"],"took_ms":0})",
       {"[LEGIT] payment_processor detected on host: processors=[stripe]",
        "[SCORE] heavy_marketing_site bonus applied to shop.example.net: -15 (vendors=7)",
        "[LEGIT] apm_monitoring bonus applied to shop.example.net: -15",
        R"({"decision":"ALLOW","etld1":"example.net","final":0,"heur":-4,)"
        R"("host":"shop.example.net","level":"ALLOW","p":0,"tags":["federated_google",)"
        R"("heavy_marketing_site","legit_apm_monitoring","legit_cookie_consent",)"
        R"("legit_marketing_stack","legit_payment_processor","social_brand"],)"
        R"("url":"https://shop.example.net/"})"}},
      {"same-site OAuth from the redirect parameter",
       R"({"url":"https://id.example.net/authorize?redirect_uri=https://app.example.net/cb",)"
       R"("heur":45,"signals":{}})",
       R"({"url":"https://id.example.net/authorize?redirect_uri=https://app.example.net/cb",)"
       R"("p_phish":0,"heur":43,"final":43,"decision":"WARN","tags":["oauth_same_site"],)"
       R"("took_ms":0})",
       {R"({"decision":"WARN","etld1":"example.net","final":43,"heur":43,)"
        R"("host":"id.example.net","level":"WARN","p":0,"tags":["oauth_same_site"],)"
        R"("url":"https://id.example.net/authorize?redirect_uri=https://app.example.net/cb"})"}},
  };
  // Each case is checked on its own; a failing one does not stop the rest.
  for (const auto& c : cases) check(c);
}

// Login pages with brand text: a foreign host scored well above block, and a first-party page
// whose penalties are removed or softened until it is allowed.
TEST_F(PageHeuristics, BrandAndLoginVerdicts) {
  const Case cases[] = {
      {"brand-mismatch login page on a foreign host",
       R"({"url":"https://secure-login.evil.test/signin?client_id=a&state=b","signals":{)"
       R"("looks_login":true,"password_input_count":1,"hasOAuthParams":true,)"
       R"("forms":[{"method":"post","action_etld1":"Collector.test","hasPwd":true}],)"
       R"("brand_text_hits":{"Microsoft":1,"paypal":2}}})",
       // 30 + 25 (OAuth) + 30 (login) + 22 (form) + 30 (brand text).
       R"({"url":"https://secure-login.evil.test/signin?client_id=a\u0026state=b","p_phish":0,)"
       R"("heur":137,"final":137,"decision":"BLOCK","tags":["brand_text_microsoft",)"
       R"("brand_text_mismatch","brand_text_paypal","form_action_cross_domain",)"
       R"("login_on_untrusted","oauth_off_idp"],"took_ms":0})",
       {"[DEBUG] brand_text host=secure-login.evil.test etld1=evil.test "
        "url=https://secure-login.evil.test/signin?client_id=a&state=b "
        "hits=map[microsoft:1 paypal:2]",
        R"({"decision":"BLOCK","etld1":"evil.test","final":137,"heur":137,)"
        R"("host":"secure-login.evil.test","level":"BLOCK","p":0,"tags":["brand_text_microsoft",)"
        R"("brand_text_mismatch","brand_text_paypal","form_action_cross_domain",)"
        R"("login_on_untrusted","oauth_off_idp"],)"
        R"("url":"https://secure-login.evil.test/signin?client_id=a\u0026state=b"})"}},
      {"legitimate first-party login page",
       R"({"url":"https://accounts.example.net/login?client_id=a&redirect_uri=https://www.example.net/cb",)"
       R"("signals":{"looks_login":true,"password_input_count":1,"hasOAuthParams":true,)"
       R"("FederatedGoogleButton":true,"has_cookie_consent":true,"marketing_vendor_count":3,)"
       R"("login_iframe_xo":true,"LoginIframeXoETLD1":"auth-widget.test"}})",
       // 30 - 4 (Google) - 2 (same-site OAuth) - 9 (legit) + 30 / 3 (login, softened).
       R"({"url":"https://accounts.example.net/login?client_id=a\u0026redirect_uri=https://www.example.net/cb",)"
       R"("p_phish":0,"heur":25,"final":25,"decision":"ALLOW","tags":["federated_google",)"
       R"("legit_cookie_consent","legit_marketing_stack","login_iframe_suppressed_grace",)"
       R"("login_on_untrusted_softened_legit","oauth_off_idp_suppressed","oauth_same_site"],)"
       R"("took_ms":0})",
       {"[GRACE] Suppressing login_iframe due to legit evidence count (2 >= 2)",
        R"({"decision":"ALLOW","etld1":"example.net","final":25,"heur":25,)"
        R"("host":"accounts.example.net","level":"ALLOW","p":0,"tags":["federated_google",)"
        R"("legit_cookie_consent","legit_marketing_stack","login_iframe_suppressed_grace",)"
        R"("login_on_untrusted_softened_legit","oauth_off_idp_suppressed","oauth_same_site"],)"
        R"("url":"https://accounts.example.net/login?client_id=a\u0026redirect_uri=https://www.example.net/cb"})"}},
  };
  // Same loop as above: each case gets its own trace label.
  for (const auto& c : cases) check(c);
}

// Several script, evasion and frame stages on one page: every heuristic is
// weighed, and the lines come in stage order before the score line.
TEST_F(PageHeuristics, ScriptEvasionAndFrames) {
  // The expected lines show login_on_untrusted gated off, since the page reports no password
  // inputs, hidden password sections or cross-origin login frame, so no login_on_untrusted tag
  // appears. Devtools evasion is weighed as 12 / 5, which must come to 2 for the listed terms to
  // reach 118: 30+6+2+14+11+9+13+25+8. That is at least block 70, so BLOCK, and p is 0 because the
  // classifier is off.
  const Case c = {
      "script, evasion and frame findings together",
      R"({"url":"https://portal-7f3a.pages.dev/verify","signals":{"looks_login":true,)"
      R"("autoCompleteOff":true,"devtools_evasion":true,"is_cloudflare_static":true,)"
      R"("inlineScriptIndicators":[{"base64Sequences":2,"maxLen":3000}],)"
      R"("full_viewport_xo_iframe":true,"is_captcha_gate":true,)"
      R"("has_charcode_api_construction":true,"charcode_api_source":"inline",)"
      R"("charcode_api_chain_count":3,"charcode_api_longest_chain":12}})",
      // 30 + 6 + 12 / 5 + 14 + 11 + 9 + 13 + 25 (default) + 8.
      R"({"url":"https://portal-7f3a.pages.dev/verify","p_phish":0,"heur":118,"final":118,)"
      R"("decision":"BLOCK","tags":["aitm_proxy_pattern","autocomplete_off","captcha_gate",)"
      R"("captcha_gated_aitm","cloudflare_static_phish","devtools_evasion_low_confidence",)"
      R"("full_viewport_xo_iframe","high_volume_b64","script_obfuscation",)"
      R"("string_charcode_api_construction"],"took_ms":0})",
      {"[SCORE] login_on_untrusted gated - no credential-collection vector on "
       "portal-7f3a.pages.dev (pw_inputs=0 hidden_pw=0 hidden_flow=false iframe_xo=false "
       "blob=false)",
       "[DEBUG] full_viewport check on portal-7f3a.pages.dev: HasGoogleMapsEmbed=false, "
       "FullViewportIsMaps=false, FullViewportIsPayment=false, HasPaymentProcessor=false",
       "[SCORE] string_charcode_api_construction on portal-7f3a.pages.dev (source=inline, "
       "chains=3, longest=12)",
       R"({"decision":"BLOCK","etld1":"portal-7f3a.pages.dev","final":118,"heur":118,)"
       R"("host":"portal-7f3a.pages.dev","inline_b64_count":2,"inline_b64_max_len":3000,)"
       R"("level":"BLOCK","p":0,"script_obfuscation":true,"tags":["aitm_proxy_pattern",)"
       R"("autocomplete_off","captcha_gate","captcha_gated_aitm","cloudflare_static_phish",)"
       R"("devtools_evasion_low_confidence","full_viewport_xo_iframe","high_volume_b64",)"
       R"("script_obfuscation","string_charcode_api_construction"],)"
       R"("url":"https://portal-7f3a.pages.dev/verify"})"}};
  // A single case goes through check directly, so the same newline and log rules hold as for the
  // case arrays.
  check(c);
}

}  // namespace
}  // namespace e2e
