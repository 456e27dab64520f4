/*
 * Exercises the script and evasion page stages through the PageStageTest fixture. Each case fills
 * a policy and a report, and pageContext builds a context for the case's URL. runPageStages then
 * runs the trusted-context stage and the named stages in the pipeline table's order. The heur
 * change, the sorted tags and the log lines are each compared whole. Because the trusted-context
 * stage always runs, its findings (social_brand, legit_* and federated_*) and their bonuses appear
 * in the expected results. Tests that check more than runTable can loop over their rows by hand,
 * repeating the same steps.
 */
#include "scoring/heuristics/script_evasion.h"

#include <gtest/gtest.h>

#include "page_stage_fixture.h"
#include "scoring/file_paths.h"

namespace scoring {
namespace {

using records::InlineScriptIndicator;
using records::PageSignals;
using records::Policy;
using V = std::vector<std::string>;

using Case = testing::PageCase;
using testing::graceOnSocial;
using testing::noPolicy;

// This class adds nothing of its own; TEST_F needs a named fixture class.
class ScriptEvasionTest : public testing::PageStageTest {};

TEST_F(ScriptEvasionTest, PageFlags) {
  // The weights are powers of two, so the sum of 63 (1+2+4+8+16+32) proves that each flag was
  // weighed exactly once.
  auto weights = [](Policy& p) {
    p.Heuristics.PagePenalties = {{"paste_block", 1},         {"autocomplete_off", 2},
                                  {"burp_signature", 4},      {"anti_debugger", 8},
                                  {"webdriver_detected", 16}, {"phantomjs_detected", 32}};
  };
  const Case cases[] = {
      {"every flag weighed, none stops the others",
       weights,
       [](PageSignals& s) {
         // The chained assignment sets all six flags to true.
         s.HasPasteBlock = s.AutoCompleteOff = s.BurpSignature = s.AntiDebugger =
             s.WebdriverDetected = s.PhantomjsDetected = true;
       },
       63,
       {"anti_debugger", "autocomplete_off", "burp_signature", "paste_block", "phantomjs_detected",
        "webdriver_detected"}},
      {"silent", weights, [](PageSignals&) {}, 0, {}},
      {"CMS grace before commerce grace",
       [](Policy& p) {
         // autocomplete_off carries weight 2 here, and neither expected result adds it.
         p.Heuristics.PagePenalties = {{"autocomplete_off", 2}};
         auto& g = p.Heuristics.LegitEvidence.GraceWindowSuppression;
         g.Enabled = true;
         g.SuppressOnCmsFirstParty = {"autocomplete_off"};
         // Both grace lists name autocomplete_off, and the page matches both. Only _suppressed_cms
         // is expected, so the CMS check is taken first and the commerce one is never reached.
         g.SuppressOnKnownCommercePlatform = {"autocomplete_off"};
       },
       [](PageSignals& s) {
         s.AutoCompleteOff = true;
         s.HasCmsFirstPartyLogin = s.HasKnownCommercePlatform = true;
       },
       0,
       {"autocomplete_off_suppressed_cms"}},
      {"commerce grace",
       [](Policy& p) {
         // No PagePenalties are set. The suppression tag still appears even though there is no
         // weight to withhold.
         auto& g = p.Heuristics.LegitEvidence.GraceWindowSuppression;
         g.Enabled = true;
         g.SuppressOnKnownCommercePlatform = {"autocomplete_off"};
       },
       [](PageSignals& s) {
         s.AutoCompleteOff = true;
         s.HasKnownCommercePlatform = true;
       },
       0,
       {"autocomplete_off_suppressed_commerce"}},
      {"grace window",
       [](Policy& p) {
         p.Heuristics.PagePenalties = {{"autocomplete_off", 2}, {"burp_signature", 4}};
         // graceOnSocial also sets SocialBrandBonus to 1. The expected heur of 1 is that bonus
         // alone; the withheld 2 and 4 are not added.
         graceOnSocial(p, {"autocomplete_off", "burp_signature"});
       },
       [](PageSignals& s) {
         s.AutoCompleteOff = s.BurpSignature = true;
         // A single social brand hit triggers the grace window for both tags, and each gets its
         // own [GRACE] line.
         s.SocialBrandHits = 1;
       },
       1,
       {"autocomplete_off_suppressed_grace", "burp_signature_suppressed_grace", "social_brand"},
       {"[GRACE] Suppressing autocomplete_off due to social_brand signal",
        "[GRACE] Suppressing burp_signature due to social_brand signal"}},
  };
  runTable(cases, {stagePageFlags});
}

TEST_F(ScriptEvasionTest, Evasion) {
  // These weights are shared by most of the evasion cases below.
  auto weights = [](Policy& p) {
    p.Heuristics.PagePenalties = {
        {"devtools_evasion", 12}, {"copy_protection", 3}, {"anti_automation", 7}};
  };
  const Case cases[] = {
      {"devtools with a corroborator",
       weights,
       [](PageSignals& s) {
         s.DevtoolsEvasion = true;
         // One tool reference corroborates devtools evasion, so the full weight of 12 applies.
         s.ToolRefHits = 1;
       },
       12,
       {"devtools_evasion"}},
      {"devtools alone: a fifth",
       weights,
       [](PageSignals& s) { s.DevtoolsEvasion = true; },
       2,
       {"devtools_evasion_low_confidence"}},
      {"devtools alone, negative weight",
       [](Policy& p) {
         // A lone devtools flag gets a fifth of its weight, truncated toward zero. With -7 that is
         // -1 (-1.4), just as 12 becomes 2 (2.4). With no weight it stays 0 but keeps the
         // low-confidence tag.
         p.Heuristics.PagePenalties = {{"devtools_evasion", -7}};
       },
       [](PageSignals& s) { s.DevtoolsEvasion = true; },
       -1,
       {"devtools_evasion_low_confidence"}},
      {"devtools alone, no weight",
       noPolicy,
       [](PageSignals& s) { s.DevtoolsEvasion = true; },
       0,
       {"devtools_evasion_low_confidence"}},
      {"devtools on a heavy marketing site",
       weights,
       [](PageSignals& s) {
         s.DevtoolsEvasion = true;
         // On a heavy marketing site with anti-debug hits, the finding is withheld entirely:
         // devtools_evasion_suppressed_legit with heur 0.
         s.IsHeavyMarketingSite = true;
         s.AntiDebugHits = 3;
       },
       0,
       {"devtools_evasion_suppressed_legit"}},
      {"devtools withheld by grace",
       [](Policy& p) { graceOnSocial(p, {"devtools_evasion"}); },
       [](PageSignals& s) {
         s.DevtoolsEvasion = true;
         s.SocialBrandHits = 2;
         // This policy gives cookie consent no bonus, so no legit tag appears. The heur of 1 is
         // the social brand bonus.
         s.HasCookieConsent = true;
       },
       1,
       {"devtools_evasion_suppressed_grace", "social_brand"},
       {"[GRACE] Suppressing devtools_evasion due to social_brand signal"}},
      {"copy protection corroborates devtools",
       weights,
       [](PageSignals& s) { s.DevtoolsEvasion = s.CopyProtection = true; },
       15,
       {"copy_protection", "devtools_evasion"}},
      {"anti-automation without other signals",
       weights,
       [](PageSignals& s) { s.AntiAutomation = true; },
       0,
       {"anti_automation_low_confidence"}},
      {"anti-automation with inline Base64",
       weights,
       [](PageSignals& s) {
         s.AntiAutomation = true;
         // One inline Base64 blob corroborates anti-automation, giving weight 7. Alone, the flag
         // gets no fraction: 0 with a low-confidence tag, unlike devtools.
         s.InlineB64Count = 1;
       },
       7,
       {"anti_automation"}},
      {"anti-automation, commerce grace",
       [](Policy& p) {
         auto& g = p.Heuristics.LegitEvidence.GraceWindowSuppression;
         g.Enabled = true;
         g.SuppressOnKnownCommercePlatform = {"anti_automation"};
       },
       [](PageSignals& s) {
         // atob usage would corroborate anti-automation, but the commerce grace withholds it
         // first.
         s.AntiAutomation = s.HasAtobUsage = s.HasKnownCommercePlatform = true;
       },
       0,
       {"anti_automation_suppressed_commerce"}},
  };
  runTable(cases, {stageEvasion});
}

// Most of these cases set no policy, so dangerous_js_usage scores its built-in 10.
TEST_F(ScriptEvasionTest, Base64AndAutomation) {
  const Case cases[] = {
      {"first rule wins over the massive blob; high volume; default 10",
       noPolicy,
       [](PageSignals& s) {
         // 4 × 6000 = 24000. This draws high_volume_b64 and dangerous_js_usage, while
         // massive_b64_blob is left untagged despite the 6000-character blob.
         s.InlineB64Count = 4;
         s.InlineB64MaxLen = 6000;
       },
       10,
       {"dangerous_js_usage", "high_volume_b64"}},
      {"massive blob alone scores 1",
       noPolicy,
       [](PageSignals& s) {
         // A single 2500-character blob on its own gives no tag and no weight.
         s.InlineB64Count = 1;
         s.InlineB64MaxLen = 2500;
       },
       0,
       {}},
      {"massive blob with tool references",
       [](Policy& p) {
         // The policy weight of 4 replaces the built-in 10.
         p.Heuristics.PagePenalties = {{"dangerous_js_usage", 4}};
       },
       [](PageSignals& s) {
         s.InlineB64Count = 1;
         s.InlineB64MaxLen = 5000;
         // With two tool references, a single 5000-character blob draws all three tags.
         s.ToolRefHits = 2;
       },
       4,
       {"dangerous_js_usage", "high_volume_b64", "massive_b64_blob"}},
      {"many blobs and anti-debug hits",
       noPolicy,
       [](PageSignals& s) {
         // Six short blobs with anti-debug tag many_b64_blobs and anti_debugger beside
         // dangerous_js_usage. Only dangerous_js_usage's built-in 10 is added.
         s.InlineB64Count = 6;
         s.InlineB64MaxLen = 200;
         s.AntiDebugHits = 1;
         s.HasAntiDebug = true;
       },
       10,
       {"anti_debugger", "dangerous_js_usage", "many_b64_blobs"}},
      {"legitimate site",
       noPolicy,
       [](PageSignals& s) {
         s.AntiDebugHits = 2;
         // With four marketing vendors, the two anti-debug hits become anti_automation_suppressed,
         // with no weight.
         s.MarketingVendorCount = 4;
       },
       0,
       {"anti_automation_suppressed"}},
      {"static host login corroborates",
       noPolicy,
       [](PageSignals& s) {
         s.AutomationHints = 2;
         // Two automation hints are corroborated by a login with a password on an AWS static host.
         // The result is dangerous_js_usage at 10.
         s.IsAWSStatic = s.LooksLogin = s.HasPassword = true;
       },
       10,
       {"dangerous_js_usage"}},
      {"grace window",
       [](Policy& p) { graceOnSocial(p, {"dangerous_js_usage"}); },
       [](PageSignals& s) {
         // The same two anti-debug hits without marketing vendors draw dangerous_js_usage, which
         // the grace window then withholds. The heur of 1 is the social bonus.
         s.AntiDebugHits = 2;
         s.SocialBrandHits = 1;
       },
       1,
       {"dangerous_js_usage_suppressed_grace", "social_brand"},
       {"[GRACE] Suppressing dangerous_js_usage due to social_brand signal"}},
      // A hostile report's product wraps instead of overflowing (to 1 here).
      {"huge counts wrap",
       noPolicy,
       [](PageSignals& s) {
         s.InlineB64Count = INT64_MAX;
         // (2^63 − 1)² = 2^126 − 2^64 + 1, which is 1 modulo 2^64.
         s.InlineB64MaxLen = INT64_MAX;
       },
       0,
       {}},
  };
  runTable(cases, {stageBase64Automation});
}

TEST_F(ScriptEvasionTest, ScriptObfuscation) {
  auto weights = [](Policy& p) {
    p.Heuristics.PagePenalties = {
        {"script_obfuscation", 14}, {"atob_obfuscation", 6}, {"dangerous_js_usage", 5}};
  };
  struct Row {
    Case c;
    bool obfuscationFlag;
  };
  const Row rows[] = {
      {{"first tier at the built-in thresholds",
        weights,
        [](PageSignals& s) {
          // One blob of 2000 characters meets the built-in thresholds, giving the first tier at
          // 14.
          s.InlineB64Count = 1;
          s.InlineB64MaxLen = 2000;
        },
        14,
        {"script_obfuscation"}},
       true},
      {{"volume 1750 misses; no atob",
        weights,
        [](PageSignals& s) {
          // 5 × 350 = 1750, which misses the volume threshold. With no atob usage, nothing else
          // fires either.
          s.InlineB64Count = 5;
          s.InlineB64MaxLen = 350;
        },
        0,
        {}},
       false},
      {{"second tier with atob and anti-debug",
        weights,
        [](PageSignals& s) {
          s.InlineB64Count = 5;
          s.InlineB64MaxLen = 350;
          s.HasAtobUsage = s.HasAntiDebug = true;
        },
        11,
        {"atob_obfuscation", "dangerous_js_usage"}},
       false},
      {{"grace-withheld first tier still flags the report",
        [](Policy& p) { graceOnSocial(p, {"script_obfuscation"}); },
        [](PageSignals& s) {
          s.InlineB64Count = 2;
          s.InlineB64MaxLen = 3000;
          s.SocialBrandHits = 1;
        },
        1,
        {"script_obfuscation_suppressed_grace", "social_brand"},
        {"[GRACE] Suppressing script_obfuscation due to social_brand signal"}},
       true},
      {{"login required",
        [](Policy& p) { p.Heuristics.ScriptObfuscationRequireLogin = true; },
        [](PageSignals& s) {
          // With no LooksLogin, the login requirement blocks the finding even for a 9000-character
          // blob.
          s.InlineB64Count = 1;
          s.InlineB64MaxLen = 9000;
        },
        0,
        {}},
       false},
      {{"policy thresholds",
        [](Policy& p) {
          p.Heuristics.ScriptObfuscationMinInlineB64Count = 2;
          p.Heuristics.ScriptObfuscationMinInlineB64Len = 100;
          // A count of 2 and a length of 150 meet the policy minimums even though the volume of
          // 300 is far below 100000, so the minimums alone pass. This policy sets no weight, so
          // the tag comes with heur 0.
          p.Heuristics.ScriptObfuscationVolumeThreshold = 100000;
        },
        [](PageSignals& s) {
          s.InlineB64Count = 2;
          s.InlineB64MaxLen = 150;
        },
        0,
        {"script_obfuscation"}},
       true},
  };
  // Repeats runTable's steps and adds the flag check on lastContext.
  for (const auto& r : rows) {
    Policy p;
    r.c.policy(p);
    PageSignals s;
    r.c.signals(s);
    const auto o = outcome(p, s, {stageScriptObfuscation}, r.c.url);
    EXPECT_EQ(o.heur, r.c.heur) << r.c.name;
    EXPECT_EQ(o.tags, r.c.tags) << r.c.name;
    EXPECT_EQ(o.lines, r.c.lines) << r.c.name;
    // lastContext holds the context kept by the outcome call just above.
    EXPECT_EQ(lastContext().scriptObfuscation, r.obfuscationFlag) << r.c.name;
  }
}

TEST_F(ScriptEvasionTest, CloudflareAndFullViewportFrames) {
  auto weights = [](Policy& p) {
    p.Heuristics.PagePenalties = {{"cloudflare_static_phish", 11},
                                  {"full_viewport_xo_iframe", 9},
                                  {"aitm_proxy_pattern", 13}};
  };
  // Builds the [DEBUG] line that each case with a full-viewport frame expects first.
  auto debug = [](const char* host, bool maps, bool isMaps, bool isPayment, bool processor) {
    return std::string("[DEBUG] full_viewport check on ") + host +
           ": HasGoogleMapsEmbed=" + (maps ? "true" : "false") +
           ", FullViewportIsMaps=" + (isMaps ? "true" : "false") +
           ", FullViewportIsPayment=" + (isPayment ? "true" : "false") +
           ", HasPaymentProcessor=" + (processor ? "true" : "false");
  };
  const Case cases[] = {
      {"Cloudflare Pages login",
       weights,
       [](PageSignals& s) { s.IsCloudflareStatic = s.LooksLogin = true; },
       11,
       {"cloudflare_static_phish"}},
      {"frame on a cloud host",
       weights,
       [](PageSignals& s) { s.FullViewportXOIframe = true; },
       22,
       {"aitm_proxy_pattern", "full_viewport_xo_iframe"},
       {debug("x.pages.dev", false, false, false, false)},
       "https://x.pages.dev/"},
      {"maps embed",
       weights,
       [](PageSignals& s) { s.FullViewportXOIframe = s.HasGoogleMapsEmbed = true; },
       0,
       {"full_viewport_maps_suppressed"},
       {debug("shop.example.net", true, false, false, false),
        "[SCORE] full_viewport_xo_iframe suppressed - Google Maps embed detected on "
        "shop.example.net"}},
      {"payment frame; processor only logged",
       weights,
       [](PageSignals& s) {
         // The payment flag withholds the frame. The debug line shows both payment fields as true.
         s.FullViewportXOIframe = s.FullViewportIsPayment = s.HasPaymentProcessor = true;
       },
       0,
       {"full_viewport_payment_suppressed"},
       {debug("shop.example.net", false, false, true, true),
        "[SCORE] full_viewport_xo_iframe suppressed - payment processor iframe detected on "
        "shop.example.net"}},
      {"legit evidence",
       [](Policy& p) { p.Heuristics.LegitEvidence.CookieConsentBonus = -1; },
       [](PageSignals& s) { s.FullViewportXOIframe = s.HasCookieConsent = true; },
       -1,
       {"full_viewport_suppressed_legit", "legit_cookie_consent"},
       {debug("shop.example.net", false, false, false, false),
        "[SCORE] full_viewport_xo_iframe suppressed - legit evidence present on shop.example.net "
        "(count=1)"}},
      {"federated SSO (Microsoft does not count)",
       weights,
       [](PageSignals& s) {
         // The Apple button tags federated_apple and withholds the frame. The Microsoft button
         // adds no tag at all.
         s.FullViewportXOIframe = s.FederatedAppleButton = s.FederatedMSButton = true;
       },
       0,
       {"federated_apple", "full_viewport_suppressed_federated"},
       {debug("shop.example.net", false, false, false, false),
        "[SCORE] full_viewport_xo_iframe suppressed - federated SSO present on shop.example.net"}},
      {"social brand",
       weights,
       [](PageSignals& s) {
         s.FullViewportXOIframe = true;
         // A social brand withholds the frame, and neither frame weight (9 or 13) is added. The
         // expected net is -6.
         s.SocialBrandHits = 1;
       },
       -6,
       {"full_viewport_suppressed_social", "social_brand"},
       {debug("shop.example.net", false, false, false, false),
        "[SCORE] full_viewport_xo_iframe suppressed - social brand present on shop.example.net"}},
  };
  // runPageStages runs these in the table's order, not in the order listed here.
  runTable(cases, {stagePageFlags, stageCloudflarePages, stageFullViewportFrames});
}

TEST_F(ScriptEvasionTest, ShellKitsRewritesCaptchas) {
  const Case cases[] = {
      {"shell kit high, default 65",
       noPolicy,
       [](PageSignals& s) {
         // Scores the built-in 65 with no policy. The line prints fixed=false because that field
         // is never set.
         s.IframeShellKit = true;
         s.IframeShellConfidence = "high";
         s.IframeShellSrcKind = "blob";
         s.IframeShellAtTopLeft = true;
         s.IframeShellMeaningfulSiblings = 1;
       },
       65,
       {"iframe_shell_kit_high"},
       {"[SCORE] iframe_shell_kit_high on shop.example.net (src_kind=blob, fixed=false, "
        "top_left=true, siblings=1)"}},
      {"shell kit confidence is case-sensitive",
       noPolicy,
       [](PageSignals& s) {
         s.IframeShellKit = true;
         // "High" does not match, because only lowercase confidences select a shell-kit tier. The
         // case expects no tag, weight or line.
         s.IframeShellConfidence = "High";
       },
       0,
       {}},
      {"shell kit medium with a weight",
       [](Policy& p) {
         // A policy entry replaces the built-in shell-kit weight.
         p.Heuristics.PagePenalties = {{"iframe_shell_kit_medium", 30}};
       },
       [](PageSignals& s) {
         s.IframeShellKit = true;
         s.IframeShellConfidence = "medium";
         // The medium line lists only src_kind and siblings.
         s.IframeShellSrcKind = "srcdoc";
       },
       30,
       {"iframe_shell_kit_medium"},
       {"[SCORE] iframe_shell_kit_medium on shop.example.net (src_kind=srcdoc, siblings=0)"}},
      {"shell kit on a payment page",
       noPolicy,
       [](PageSignals& s) {
         s.IframeShellKit = s.HasPaymentProcessor = true;
         // A payment processor withholds the shell kit. The suppression line names the finding
         // without a tier.
         s.IframeShellConfidence = "low";
       },
       0,
       {"iframe_shell_suppressed_payment"},
       {"[SCORE] iframe_shell_kit suppressed - payment processor on shop.example.net"}},
      {"rewrite not suppressed by one legit bonus and a Google button",
       [](Policy& p) { p.Heuristics.LegitEvidence.CookieConsentBonus = -1; },
       [](PageSignals& s) {
         // One legit bonus plus a Google button leaves the rewrite scored, for a net heur of 39.
         s.HasDocumentRewritePhish = s.HasCookieConsent = s.FederatedGoogleButton = true;
         s.DocumentRewriteConfidence = "medium";
         s.DocumentRewriteSource = "inline";
         s.DocumentRewriteIndicatorCount = 3;
       },
       39,
       {"document_rewrite_phishing_medium", "federated_google", "legit_cookie_consent"},
       {"[SCORE] document_rewrite_phishing_medium on shop.example.net (source=inline, "
        "indicators=3)"}},
      {"rewrite suppressed by legit and federated",
       [](Policy& p) {
         p.Heuristics.LegitEvidence.CookieConsentBonus = -1;
         p.Heuristics.LegitEvidence.SchemaOrgBonus = -1;
       },
       [](PageSignals& s) {
         // This case differs from the previous one by a second legit bonus, with OAuthGoogle in
         // place of the button. The rewrite is now withheld, and heur -2 is just the two bonuses.
         s.HasDocumentRewritePhish = s.HasCookieConsent = s.HasJSONLDOrg = s.OAuthGoogle = true;
         s.DocumentRewriteConfidence = "high";
       },
       -2,
       {"document_rewrite_suppressed_legit_federated", "federated_google", "legit_cookie_consent",
        "legit_schema_org"},
       {"[SCORE] document_rewrite_phishing suppressed - legit+federated on shop.example.net"}},
      {"shell via rewrite, character codes",
       noPolicy,
       [](PageSignals& s) {
         // Rewrite, shell and char-code findings at their built-in weights total 95. The shell is
         // logged as corroboration of the rewrite, with no shell tier tag of its own.
         s.IframeShellKit = s.HasDocumentRewritePhish = s.HasCharCodeApiConstruction = true;
         s.DocumentRewriteConfidence = "high";
         s.DocumentRewriteSource = "script";
         s.DocumentRewriteMFA = true;
         s.CharCodeApiSource = "eval";
         s.CharCodeApiChainCount = 4;
         s.CharCodeApiLongestChain = 40;
       },
       95,
       {"document_rewrite_phishing_high", "iframe_shell_via_rewrite",
        "string_charcode_api_construction"},
       {"[SCORE] document_rewrite_phishing_high on shop.example.net (source=script, fvi=false, "
        "brand=false, dc=false, mfa=true)",
        "[SCORE] iframe_shell_via_rewrite corroboration on shop.example.net",
        "[SCORE] string_charcode_api_construction on shop.example.net (source=eval, chains=4, "
        "longest=40)"}},
      {"captcha gate low with heavy legit evidence",
       [](Policy& p) {
         auto& le = p.Heuristics.LegitEvidence;
         // Three bonuses of -1 each give -3. Together they withhold the low post-hidden captcha
         // gate as heavy legit evidence.
         le.CookieConsentBonus = le.SchemaOrgBonus = le.ServiceWorkerBonus = -1;
       },
       [](PageSignals& s) {
         s.HasCaptchaGatePostHidden = s.HasCookieConsent = s.HasJSONLDOrg = s.HasServiceWorker =
             true;
         s.CaptchaGatePostHiddenConfidence = "low";
       },
       -3,
       {"captcha_gate_post_hidden_suppressed_legit", "legit_cookie_consent", "legit_schema_org",
        "legit_service_worker"},
       {"[SCORE] client_captcha_gate_post_hidden_low suppressed - heavy legit evidence on "
        "shop.example.net"}},
      {"captcha gate medium",
       noPolicy,
       [](PageSignals& s) {
         s.HasCaptchaGatePostHidden = true;
         s.CaptchaGatePostHiddenConfidence = "medium";
         // The medium post-hidden gate scores its built-in 45. Its line reports the indicator
         // count.
         s.CaptchaGatePostHiddenIndicatorCount = 2;
       },
       45,
       {"client_captcha_gate_post_hidden_medium"},
       {"[SCORE] client_captcha_gate_post_hidden_medium on shop.example.net (indicators=2, "
        "charcode=false)"}},
      {"captcha-gated AiTM",
       [](Policy& p) {
         // Only captcha_gate is weighted here, so captcha_gated_aitm and full_viewport_xo_iframe
         // add nothing to the 8.
         p.Heuristics.PagePenalties = {{"captcha_gate", 8}};
       },
       [](PageSignals& s) { s.IsCaptchaGate = s.LooksLogin = s.FullViewportXOIframe = true; },
       8,
       {"captcha_gate", "captcha_gated_aitm", "full_viewport_xo_iframe"},
       {"[DEBUG] full_viewport check on shop.example.net: HasGoogleMapsEmbed=false, "
        "FullViewportIsMaps=false, FullViewportIsPayment=false, HasPaymentProcessor=false"}},
  };
  runTable(cases, {stagePageFlags, stageFullViewportFrames, stageShellKitsRewrites});
}

TEST_F(ScriptEvasionTest, LocalFilePages) {
  // File URLs have no host, so lines that name the host end in an empty name, as in "on :".
  const Case cases[] = {
      {"attachment in capitals, remote login frame",
       noPolicy,
       [](PageSignals& s) { s.LoginIframeCrossOrigin = s.LooksLogin = true; },
       45,
       {"file_attachment_html", "file_protocol", "file_protocol_login",
        "file_protocol_login_iframe"},
       {"[SCORE] file_protocol_login_iframe detected: html with remote login iframe"},
       "file:///C:/Users/a/Downloads/Invoice.HTML"},
      {"no extension", noPolicy, [](PageSignals&) {}, 0, {"file_protocol"}, {}, "file:///tmp/page"},
      {"maps frame on a file page",
       noPolicy,
       [](PageSignals& s) { s.FullViewportXOIframe = s.HasGoogleMapsEmbed = true; },
       0,
       {"file_attachment_svg", "file_protocol", "full_viewport_maps_suppressed"},
       {"[DEBUG] full_viewport check on : HasGoogleMapsEmbed=true, FullViewportIsMaps=false, "
        "FullViewportIsPayment=false, HasPaymentProcessor=false",
        "[SCORE] full_viewport_xo_iframe suppressed - Google Maps embed detected on "},
       "file:///tmp/a.svg"},
      {"remote full-viewport frame",
       noPolicy,
       [](PageSignals& s) { s.FullViewportXOIframe = true; },
       25,
       {"file_protocol", "file_protocol_xo_iframe", "full_viewport_xo_iframe"},
       {"[DEBUG] full_viewport check on : HasGoogleMapsEmbed=false, FullViewportIsMaps=false, "
        "FullViewportIsPayment=false, HasPaymentProcessor=false",
        "[SCORE] file_protocol_xo_iframe detected: local file with full-viewport remote iframe"},
       "file:///tmp/a.pdf"},
      {"not a file page", noPolicy, [](PageSignals& s) { s.LooksLogin = true; }, 0, {}},
  };
  // Looped by hand because the file extension must be on the context before the stages run, and
  // pageContext does not set it.
  for (const auto& c : cases) {
    Policy p;
    c.policy(p);
    PageSignals s;
    c.signals(s);
    clearLog();
    ScoreContext ctx = testing::pageContext(p, s, c.url);
    // The extension is set-up's, from the URL path.
    if (ctx.isFileProtocol) ctx.fileExtension = extensionAfterLastDot(ctx.parsed->path);
    // The full-viewport stage runs here as well, so file pages with frames produce its debug line.
    testing::runPageStages(ctx, {stageFullViewportFrames, stageLocalFilePages});
    EXPECT_EQ(ctx.heur, c.heur) << c.name;
    EXPECT_EQ(ctx.tags.ListSorted(), c.tags) << c.name;
    EXPECT_EQ(lines(), c.lines) << c.name;
  }
}

// The local-file findings through the whole pipeline: a trusted folder
// withdraws them all (a default weight stays, only a policy entry is taken
// back); an untrusted folder withdraws what the keep list does not name.
TEST_F(ScriptEvasionTest, LocalFilePagesThroughThePipeline) {
  // Each row sets the trusted folder prefixes and the keep list. The report, the URL and the
  // policy weight are the same for every row.
  struct Row {
    const char* name;
    std::vector<std::string> prefixes;
    std::vector<std::string> keep;
    int64_t heur;
    V tags;
  };
  // The login stages add login_iframe and login_on_untrusted (no weights).
  const Row rows[] = {
      {"untrusted folder, login frame kept",
       {"C:/Trusted"},
       {"file_protocol_login_iframe"},
       10 + 30 + 12 - 12,
       {"file_attachment_svg_suppressed_file_url", "file_protocol_login_iframe",
        "file_protocol_login_suppressed_file_url", "file_protocol_suppressed_file_url",
        "login_iframe_suppressed_file_url", "login_on_untrusted_suppressed_file_url"}},
      {"trusted folder",
       {"C:\\Users\\A"},
       {"file_protocol_login_iframe"},
       10 + 30 + 12 - 12,
       {"file_attachment_svg_suppressed_file_url", "file_path_trusted_folder",
        "file_protocol_login_iframe_suppressed_file_url", "file_protocol_login_suppressed_file_url",
        "file_protocol_suppressed_file_url", "login_iframe_suppressed_file_url",
        "login_on_untrusted_suppressed_file_url"}},
      {"untrusted folder, empty keep list: nothing withdrawn",
       {},
       {},
       10 + 30 + 12,
       {"file_attachment_svg", "file_protocol", "file_protocol_login", "file_protocol_login_iframe",
        "login_iframe", "login_on_untrusted"}},
  };
  // The first two rows differ only in whether a prefix matches. With a match, even the keep-listed
  // login frame is withdrawn and file_path_trusted_folder is added. The third row's empty lists
  // withdraw nothing, so the 12 stays.
  for (const auto& r : rows) {
    Policy p;
    p.Thresholds = {70, 40};
    // "C:\\Users\\A" matches the path C:/Users/a, so the prefix match ignores the separator style
    // and letter case. "C:/Trusted" does not match.
    p.Allowlist.FilePathPrefixes = r.prefixes;
    p.Heuristics.FileURLHighFidelityKeep = r.keep;
    // This is the only policy entry, and the -12 in the first two rows is its withdrawal.
    p.Heuristics.PagePenalties = {{"file_protocol_login", 12}};
    // Installs the row's policy for the run call that follows.
    install(p);
    PageSignals s;
    s.LoginIframeCrossOrigin = s.LooksLogin = true;
    const auto v = run("file:///C:/Users/a/Downloads/lure.svg", 10, &s);
    EXPECT_EQ(v.Heur, r.heur) << r.name;
    EXPECT_EQ(v.Tags, r.tags) << r.name;
  }
}

}  // namespace
}  // namespace scoring
