// Tiered threat families: credential exfiltration, attack techniques, brand
// and identity-provider impersonation, local probing.
#include "scoring/heuristics/threat_families.h"

#include <gtest/gtest.h>

#include "scoring/heuristics/trusted_context.h"
#include "stage_cases.h"

namespace scoring {
namespace {

using records::PageSignals;
using S = records::PageSignals;
using testing::StageCase;

// Penalties for every tier of the given stems.
records::PenaltyWeights tiersOf(std::initializer_list<const char*> stems) {
  // Weights are numbered from 1 in stem order, four per stem. Stem i, counting from 0, gets
  // critical 4i+1, high 4i+2, medium 4i+3 and low 4i+4. Each expected weight below is read off
  // this scheme: javascript_url, the sixth stem, has critical 21 and low 24.
  records::PenaltyWeights m;
  int64_t w = 1;
  for (const char* stem : stems) {
    // Each weight is distinct, so a row's expected weight names exactly which stem and tier the
    // stage charged. Reordering the stems or the tiers shifts every expected number in both tests.
    for (const char* t : {"_critical", "_high", "_medium", "_low"}) m[std::string(stem) + t] = w++;
  }
  return m;
}

// Must equal kStageHost from the runner, because the expected log lines embed the host that the
// stage reads from the context.
const std::string H = "login.evil.example";

TEST(ThreatFamiliesTest, CredentialExfilAndAttackTechniques) {
  // With nine stems the weights run from 1 to 36: tech_support_scam 1-4, cryptojacking 5-8,
  // clipboard_hijack 9-12, data_url_smuggling 13-16, blob_url_smuggling 17-20, javascript_url
  // 21-24, clickfix_attack 25-28, blob_url_login 29-32 and credential_exfil_fetch 33-36.
  const auto w = tiersOf({"tech_support_scam", "cryptojacking", "clipboard_hijack",
                          "data_url_smuggling", "blob_url_smuggling", "javascript_url",
                          "clickfix_attack", "blob_url_login", "credential_exfil_fetch"});
  // Builds a row's penalties from a copy of w plus the extra keys, so the shared table stays the
  // same for the other rows.
  auto with = [&](records::PenaltyWeights extra) {
    auto m = w;
    m.insert(extra.begin(), extra.end());
    return m;
  };
  // Phone is always set, so the high-tier line shows phone=true while fullscreen and audio stay
  // false. The high tier is the only tech-support tier whose line carries these details.
  auto tech = [](const char* conf) {
    return [conf](S& s) {
      s.HasTechSupportScam = true;
      s.TechSupportConfidence = conf;
      s.TechSupportPhone = true;
    };
  };
  // The severity picks the tier while the confidence stays fixed at high. The shopify platform
  // only matters on rows that also pass the commerce grace setup, which marks the page as a known
  // commerce platform.
  auto js = [](const char* sev) {
    return [sev](S& s) {
      s.HasJavascriptUrlRisk = true;
      s.JsUrlMaxSeverity = sev;
      s.JsUrlConfidence = "high";
      s.JsUrlLinks = 4;
      s.JsUrlLinksSuspicious = 2;
      s.CommercePlatform = "shopify";
    };
  };
  // Lists only the medium and low tiers, so the high tier on the same commerce page is still
  // charged its 22.
  const testing::GraceSetup commerce{.commerce = {"javascript_url_medium", "javascript_url_low"}};
  // The line for this family omits the host and narrows with the tier. Critical names password,
  // login button and brand impersonation, high drops the brand flag, and medium keeps only
  // password.
  auto blobLogin = [](const char* conf) {
    return [conf](S& s) {
      s.HasBlobUrlLogin = true;
      s.BlobUrlLoginConfidence = conf;
      s.BlobUrlHasPassword = true;
      s.BlobUrlBrandImpersonation = true;
    };
  };
  // The cross_origin and suspicious_endpoint details both appear only at critical, cross_origin
  // alone appears at high, and medium shows neither. Medium is also where an empty confidence
  // lands.
  auto fetch = [](const char* conf) {
    return [conf](S& s) {
      s.HasCredentialExfilFetch = true;
      s.CredentialExfilFetchConfidence = conf;
      s.CredentialExfilFetchSuspiciousEndpt = true;
    };
  };
  // Every row starts the context at 100 and expects the stage's added weight, its sorted tags and
  // its exact log lines. Rows that leave out the last three fields run with no extra request
  // values, no extra policy keys and no grace setup.
  const std::vector<StageCase> cases = {
      {"credential exfiltration: each finding in order, confidence not read",
       [](S& s) {
         // The family's confidence is set to a value no tier uses, to show that these findings are
         // charged without reading it.
         s.HasCredentialExfil = true;
         s.CredentialExfilConfidence = "none";
         s.CredentialExfilFormHijack = true;
         s.CredentialExfilKeylogger = true;
         // Formjacking has a zero penalty, so it gets no tag and no line, and the total is 1 + 2 +
         // 8 = 11.
         s.CredentialExfilFormjacking = true;
         s.CredentialExfilHiddenIframe = true;
       },
       {{"credential_exfil_form_hijack", 1},
        {"credential_exfil_keylogger", 2},
        {"credential_exfil_formjacking", 0},
        {"credential_exfil_hidden_iframe", 8}},
       {"credential_exfil_form_hijack", "credential_exfil_hidden_iframe",
        "credential_exfil_keylogger"},
       11,
       {"[SCORE] credential_exfil_form_hijack detected on " + H,
        "[SCORE] credential_exfil_keylogger detected on " + H,
        "[SCORE] credential_exfil_hidden_iframe detected on " + H}},
      {"credential exfiltration flags without the family flag",
       [](S& s) { s.CredentialExfilKeylogger = true; },
       {{"credential_exfil_keylogger", 2}},
       {},
       0,
       {}},
      {"tech support high in capitals",
       tech("HIGH"),
       w,
       {"tech_support_scam_high"},
       2,
       {"[SCORE] tech_support_scam_high detected on " + H +
        " (fullscreen=false, phone=true, audio=false)"}},
      {"tech support medium",
       tech("medium"),
       w,
       {"tech_support_scam_medium"},
       3,
       {"[SCORE] tech_support_scam_medium detected on " + H}},
      {"tech support empty confidence is low",
       tech(""),
       w,
       {"tech_support_scam_low"},
       4,
       {"[SCORE] tech_support_scam_low detected on " + H}},
      {"tech support high without its entry: no lower tier",
       tech("high"),
       {{"tech_support_scam_medium", 3}, {"tech_support_scam_low", 4}},
       {},
       0,
       {}},
      {"tech support medium on a social page",
       [&](S& s) {
         // One social brand hit is enough to withhold the medium tier: it gets a suppressed tag
         // and a grace line, and adds nothing.
         tech("medium")(s);
         s.SocialBrandHits = 1;
       },
       w,
       {"tech_support_scam_medium_suppressed_social"},
       0,
       {"[GRACE] Suppressing tech_support_scam_medium due to social_brand on " + H}},
      {"tech support low on a social page, empty policy",
       [&](S& s) {
         // An unknown confidence falls to the low tier. Even with no penalties at all, the social
         // suppression still tags and logs, so the suppression does not depend on a penalty entry.
         tech("other")(s);
         s.SocialBrandHits = 2;
       },
       {},
       {"tech_support_scam_low_suppressed_social"},
       0,
       {"[GRACE] Suppressing tech_support_scam_low due to social_brand on " + H}},
      {"tech support high on a social page is weighed",
       [&](S& s) {
         // The social exception covers only medium and low; the high tier is charged as on any
         // other page.
         tech("high")(s);
         s.SocialBrandHits = 1;
       },
       w,
       {"tech_support_scam_high"},
       2,
       {"[SCORE] tech_support_scam_high detected on " + H +
        " (fullscreen=false, phone=true, audio=false)"}},
      {"cryptojacking high",
       [](S& s) {
         s.HasCryptojacking = true;
         // Mixed-case confidence is still read as high. Only the wasm flag is set, and the detail
         // suffix reports it.
         s.CryptoConfidence = "High";
         s.CryptoWasmMiner = true;
       },
       w,
       {"cryptojacking_high"},
       6,
       {"[SCORE] cryptojacking_high detected on " + H +
        " (miner_host=false, wasm=true, worker=false)"}},
      {"cryptojacking low",
       [](S& s) {
         s.HasCryptojacking = true;
         // A confidence outside the known words drops to the low tier, weight 8.
         s.CryptoConfidence = "weak";
       },
       w,
       {"cryptojacking_low"},
       8,
       {"[SCORE] cryptojacking_low detected on " + H}},
      {"clipboard medium",
       [](S& s) {
         s.HasClipboardHijackRisk = true;
         s.ClipboardConfidence = "medium";
       },
       w,
       {"clipboard_hijack_medium"},
       11,
       {"[SCORE] clipboard_hijack_medium detected on " + H}},
      {"clipboard crypto swap replaces the tier",
       [](S& s) {
         // The crypto swap outcome is charged instead of the clipboard tier. Only its 30 is added,
         // not 30 plus the high tier's 10.
         s.HasClipboardHijackRisk = true;
         s.ClipboardConfidence = "high";
         s.ClipboardCryptoSwap = true;
       },
       with({{"clipboard_crypto_swap", 30}}),
       {"clipboard_crypto_swap"},
       30,
       {"[SCORE] clipboard_crypto_swap detected on " + H}},
      {"clipboard crypto swap without its entry: nothing, no tier",
       [](S& s) {
         // Without a clipboard_crypto_swap entry the stage does not fall back to the high tier:
         // there is no tag, no line and no weight.
         s.HasClipboardHijackRisk = true;
         s.ClipboardConfidence = "high";
         s.ClipboardCryptoSwap = true;
       },
       w,
       {},
       0,
       {}},
      {"data URL high",
       [](S& s) {
         s.HasDataUrlRisk = true;
         s.DataUrlConfidence = "high";
         // The distinct counts 1, 2 and 3 show that each one lands in its own slot of the line.
         s.DataUrlLinks = 1;
         s.DataUrlForms = 2;
         s.DataUrlIframes = 3;
       },
       w,
       {"data_url_smuggling_high"},
       14,
       {"[SCORE] data_url_smuggling_high detected on " + H + " (links=1, forms=2, iframes=3)"}},
      {"data URL medium",
       [](S& s) {
         s.HasDataUrlRisk = true;
         s.DataUrlConfidence = "MEDIUM";
       },
       w,
       {"data_url_smuggling_medium"},
       15,
       {"[SCORE] data_url_smuggling_medium detected on " + H}},
      {"blob URL high",
       [](S& s) {
         s.HasBlobUrlRisk = true;
         s.BlobUrlConfidence = "high";
         s.BlobUrlIframes = 5;
         // The line's links value is the suspicious count of 6, not the total of 9.
         s.BlobUrlLinks = 9;
         s.BlobUrlSuspiciousLinks = 6;
       },
       w,
       {"blob_url_smuggling_high"},
       18,
       {"[SCORE] blob_url_smuggling_high detected on " + H + " (iframes=5, links=6)"}},
      {"blob URL low",
       [](S& s) { s.HasBlobUrlRisk = true; },
       w,
       {"blob_url_smuggling_low"},
       20,
       {"[SCORE] blob_url_smuggling_low detected on " + H}},
      {"javascript URL critical from the severity",
       js("Critical"),
       w,
       {"javascript_url_critical"},
       21,
       {"[SCORE] javascript_url_critical detected on " + H + " (links=4, suspicious=2)"}},
      {"javascript URL tier ignores its confidence",
       js("medium"),
       w,
       {"javascript_url_medium"},
       23,
       {"[SCORE] javascript_url_medium detected on " + H}},
      {"javascript URL unknown severity is low",
       js("info"),
       w,
       {"javascript_url_low"},
       24,
       {"[SCORE] javascript_url_low detected on " + H}},
      {"javascript URL medium on a commerce platform",
       js("medium"),
       w,
       {"javascript_url_suppressed_commerce"},
       0,
       {"[SCORE] javascript_url_medium suppressed (known commerce platform=shopify) on " + H},
       nullptr,
       nullptr,
       commerce},
      {"javascript URL low on a commerce platform",
       js(""),
       w,
       {"javascript_url_suppressed_commerce"},
       0,
       {"[SCORE] javascript_url_low suppressed (known commerce platform=shopify) on " + H},
       nullptr,
       nullptr,
       commerce},
      {"javascript URL high on a commerce platform is weighed",
       js("high"),
       w,
       {"javascript_url_high"},
       22,
       {"[SCORE] javascript_url_high detected on " + H},
       nullptr,
       nullptr,
       commerce},
      {"clickfix high",
       [](S& s) {
         // All four clickfix flags appear only in the high line. Medium lists three and leaves
         // captcha out.
         s.HasClickfixAttack = true;
         s.ClickfixConfidence = "high";
         s.ClickfixKeyboardInstructions = true;
         s.ClickfixFakeCaptcha = true;
       },
       w,
       {"clickfix_attack_high"},
       26,
       {"[SCORE] clickfix_attack_high detected on " + H +
        " (keyboard=true, clipboard=false, powershell=false, captcha=true)"}},
      {"clickfix medium",
       [](S& s) {
         s.HasClickfixAttack = true;
         s.ClickfixConfidence = "Medium";
         s.ClickfixPowershellPayload = true;
       },
       w,
       {"clickfix_attack_medium"},
       27,
       {"[SCORE] clickfix_attack_medium detected on " + H +
        " (keyboard=false, clipboard=false, powershell=true)"}},
      {"clickfix low selects nothing",
       [](S& s) {
         s.HasClickfixAttack = true;
         // Low confidence maps to no clickfix tier, even though clickfix_attack_low carries a
         // weight of 28 in the table.
         s.ClickfixConfidence = "low";
       },
       w,
       {},
       0,
       {}},
      {"blob login critical, no host in the line",
       blobLogin("critical"),
       w,
       {"blob_url_login_critical"},
       29,
       {"[SCORE] blob_url_login_critical detected (password=true, login_btn=false, "
        "brand_impersonation=true)"}},
      {"blob login high",
       blobLogin("HIGH"),
       w,
       {"blob_url_login_high"},
       30,
       {"[SCORE] blob_url_login_high detected (password=true, login_btn=false)"}},
      {"blob login low is medium",
       blobLogin("low"),
       w,
       {"blob_url_login_medium"},
       31,
       {"[SCORE] blob_url_login_medium detected (password=true)"}},
      {"exfil fetch critical",
       fetch("critical"),
       w,
       {"credential_exfil_fetch_critical"},
       33,
       {"[SCORE] credential_exfil_fetch_critical detected on " + H +
        " (cross_origin=false, suspicious_endpoint=true)"}},
      {"exfil fetch high",
       fetch("high"),
       w,
       {"credential_exfil_fetch_high"},
       34,
       {"[SCORE] credential_exfil_fetch_high detected on " + H + " (cross_origin=false)"}},
      {"exfil fetch empty is medium",
       fetch(""),
       w,
       {"credential_exfil_fetch_medium"},
       35,
       {"[SCORE] credential_exfil_fetch_medium detected on " + H}},
      {"families without their flag",
       [](S& s) {
         // Confidences and severities alone select nothing; each family is read only when its own
         // Has flag is set.
         s.TechSupportConfidence = "high";
         s.CryptoConfidence = "high";
         s.JsUrlMaxSeverity = "critical";
       },
       w,
       {},
       0,
       {}},
  };
  // The runner checks each row's weight as the rise of heur above 100 after this one stage.
  testing::runStageCases(stageThreatFamilies, cases);
}

TEST(ThreatFamiliesTest, ImpersonationAndProbing) {
  // Weights again run from 1 to 36 in stem order: apple 1-4, okta 5-8, localhost_probing 9-12,
  // amazon_midway 13-16, meta_facebook 17-20, google_gmail 21-24, linkedin 25-28, ms_ests 29-32
  // and deceptive_title 33-36.
  const auto w = tiersOf(
      {"apple_brand_impersonation", "okta_brand_impersonation", "localhost_probing",
       "amazon_midway_impersonation", "meta_facebook_impersonation", "google_gmail_impersonation",
       "linkedin_brand_impersonation", "ms_ests_impersonation", "deceptive_title"});
  auto apple = [](const char* conf) {
    return [conf](S& s) {
      s.HasAppleBrandImpersonation = true;
      s.AppleBrandConfidence = conf;
      s.AppleBrandIndicatorCount = 4;
    };
  };
  auto okta = [](const char* conf) {
    return [conf](S& s) {
      s.HasOktaBrandImpersonation = true;
      s.OktaBrandConfidence = conf;
      s.OktaBrandIndicatorCount = 3;
      // The padded upper-case CDN host and the okta.com login iframe make these assets count as
      // the official tenant in the rows below that also mark the frame as trusted. Without that
      // mark the same page is charged as usual.
      s.AssetETLD1s = std::vector<records::TextView>{"cdn.example", " OK14.OKTACDN.COM "};
      s.LoginIframeXoETLD1 = "okta.com";
    };
  };
  // Marks the login iframe as a trusted identity provider, as an earlier stage would. The
  // official-tenant suppression appears only on rows that set this.
  auto trustedFrame = [](ScoreContext& c) {
    c.values<TrustedContext>().loginIframeTrustedIdP = true;
  };
  // With both the CMS grace and the window grace listing the low tier, the CMS suppression wins
  // and no window line is written. The window alone logs its line and then the stage's own line.
  // The medium tier is charged even when both graces list it.
  auto midway = [](const char* conf) {
    return [conf](S& s) {
      s.HasAmazonMidwayImpersonation = true;
      s.AmazonMidwayConfidence = conf;
      s.AmazonMidwayIndicatorCount = 2;
      // The WordPress platform name is echoed in the CMS-grace line.
      s.CmsPlatform = "wordpress";
    };
  };
  // Social hits and indicator count are set separately. On a social page a medium tier with 1 or 3
  // indicators is withheld, while one with 4 is charged; the high tier with 5 hits is charged.
  auto meta = [](const char* conf, int64_t social, int64_t n) {
    return [=](S& s) {
      s.HasMetaFacebookImpersonation = true;
      s.MetaFacebookConfidence = conf;
      s.SocialBrandHits = social;
      s.MetaFacebookIndicatorCount = n;
    };
  };
  auto linkedin = [](const char* conf) {
    return [conf](S& s) {
      s.HasLinkedInImpersonation = true;
      s.LinkedInConfidence = conf;
      // The report's own weight of 55 is only logged; the charge comes from the penalty table.
      s.LinkedInWeight = 55;
      s.LinkedInHasLiIcon = true;
      s.LinkedInHasFakeGsi = true;
    };
  };
  auto ests = [](const char* conf) {
    return [conf](S& s) {
      s.HasMsEstsImpersonation = true;
      s.MsEstsConfidence = conf;
      // Details shrink with the tier. High lists indicators, strings, passport, urls and internal;
      // medium lists indicators, strings and passport; low lists indicators only. An empty
      // confidence selects nothing.
      s.MsEstsIndicatorCount = 5;
      s.MsEstsHasPassportErrors = true;
      s.MsEstsHasInternalConstants = true;
    };
  };
  auto title = [](const char* conf) {
    return [conf](S& s) {
      s.HasDeceptiveTitle = true;
      s.DeceptiveTitleConfidence = conf;
      s.DeceptiveTitleType = "security_alert";
      s.DeceptiveTitleHasLogin = true;
    };
  };
  auto localhost = [](const char* conf) {
    return [conf](S& s) {
      s.HasLocalhostProbing = true;
      s.LocalhostProbingConfidence = conf;
      // Three ports give ports=3 in the line; the low row clears the list and logs ports=0.
      s.LocalhostUniquePorts = std::vector<int64_t>{3389, 5900, 8080};
      s.LocalhostProbeType = "websocket";
    };
  };
  // The suppression line names the iframe's domain and carries no confidence or weight, so both
  // official-tenant rows share it.
  const std::string oktaOfficial =
      "[SCORE] okta_brand_impersonation suppressed - official Okta tenant infrastructure on " + H +
      " (idp_iframe=okta.com)";
  const std::vector<StageCase> cases = {
      {"apple high",
       apple("high"),
       w,
       {"apple_brand_impersonation_high"},
       2,
       {"[SCORE] apple_brand_impersonation_high detected on " + H + " (indicators=4)"}},
      {"apple medium",
       apple("MEDIUM"),
       w,
       {"apple_brand_impersonation_medium"},
       3,
       {"[SCORE] apple_brand_impersonation_medium detected on " + H + " (indicators=4)"}},
      {"apple low selects nothing", apple("low"), w, {}, 0, {}},
      {"okta high off a trusted frame",
       okta("high"),
       w,
       {"okta_brand_impersonation_high"},
       6,
       {"[SCORE] okta_brand_impersonation_high detected on " + H + " (indicators=3)"}},
      {"okta medium",
       okta("medium"),
       w,
       {"okta_brand_impersonation_medium"},
       7,
       {"[SCORE] okta_brand_impersonation_medium detected on " + H + " (indicators=3)"},
       nullptr},
      {"okta low",
       okta("Low"),
       w,
       {"okta_brand_impersonation_low"},
       8,
       {"[SCORE] okta_brand_impersonation_low detected on " + H + " (indicators=3)"}},
      {"okta official tenant, whatever the confidence and weights",
       okta("unknown"),
       {},
       {"okta_brand_impersonation_suppressed_official_idp"},
       0,
       {oktaOfficial},
       trustedFrame},
      {"okta official tenant by the exact domain",
       [&](S& s) {
         okta("high")(s);
         // An asset list holding just okta.com itself also counts as official.
         s.AssetETLD1s = std::vector<records::TextView>{"okta.com"};
       },
       w,
       {"okta_brand_impersonation_suppressed_official_idp"},
       0,
       {oktaOfficial},
       trustedFrame},
      {"okta assets from a look-alike domain",
       [&](S& s) {
         okta("high")(s);
         // A domain that merely ends with or starts with okta.com is not the official tenant, so
         // the high tier is charged.
         s.AssetETLD1s = std::vector<records::TextView>{"notokta.com", "okta.com.evil.example"};
       },
       w,
       {"okta_brand_impersonation_high"},
       6,
       {"[SCORE] okta_brand_impersonation_high detected on " + H + " (indicators=3)"},
       trustedFrame},
      {"okta official assets with an overlay",
       [&](S& s) {
         okta("high")(s);
         // An overlay hint cancels the official-tenant suppression, even with a trusted frame and
         // official assets.
         s.OverlayHint = true;
       },
       w,
       {"okta_brand_impersonation_high"},
       6,
       {"[SCORE] okta_brand_impersonation_high detected on " + H + " (indicators=3)"},
       trustedFrame},
      {"okta official assets with an exfiltration count only",
       [&](S& s) {
         okta("high")(s);
         // A single suspicious exfiltration count is enough to cancel it.
         s.SuspiciousExfilCount = 1;
       },
       w,
       {"okta_brand_impersonation_high"},
       6,
       {"[SCORE] okta_brand_impersonation_high detected on " + H + " (indicators=3)"},
       trustedFrame},
      {"okta official assets with an AiTM toolkit URL",
       [&](S& s) {
         okta("high")(s);
         // An AiTM toolkit URL cancels it as well.
         s.HasAiTMToolkitUrl = true;
       },
       w,
       {"okta_brand_impersonation_high"},
       6,
       {"[SCORE] okta_brand_impersonation_high detected on " + H + " (indicators=3)"},
       trustedFrame},
      {"localhost high counts the ports",
       localhost("high"),
       w,
       {"localhost_probing_high"},
       10,
       {"[SCORE] localhost_probing_high detected on " + H + " (ports=3, type=websocket)"}},
      {"localhost medium",
       localhost("medium"),
       w,
       {"localhost_probing_medium"},
       11,
       {"[SCORE] localhost_probing_medium detected on " + H + " (ports=3, type=websocket)"}},
      {"localhost low without ports",
       [&](S& s) {
         // Upper-case LOW still maps to the low tier.
         localhost("LOW")(s);
         s.LocalhostUniquePorts.reset();
       },
       w,
       {"localhost_probing_low"},
       12,
       {"[SCORE] localhost_probing_low detected on " + H + " (ports=0, type=websocket)"}},
      {"midway high",
       midway("high"),
       w,
       {"amazon_midway_impersonation_high"},
       14,
       {"[SCORE] amazon_midway_impersonation_high detected on " + H + " (indicators=2)"}},
      {"midway medium",
       midway("medium"),
       w,
       {"amazon_midway_impersonation_medium"},
       15,
       {"[SCORE] amazon_midway_impersonation_medium detected on " + H + " (indicators=2)"}},
      {"midway low",
       midway("low"),
       w,
       {"amazon_midway_impersonation_low"},
       16,
       {"[SCORE] amazon_midway_impersonation_low detected on " + H + " (indicators=2)"}},
      {"midway low under CMS grace before the grace window",
       midway("low"),
       w,
       {"amazon_midway_impersonation_low_suppressed_cms"},
       0,
       {"[SCORE] amazon_midway_impersonation_low suppressed (CMS first-party) on " + H +
        ": platform=wordpress"},
       nullptr,
       nullptr,
       {.window = {"amazon_midway_impersonation_low"}, .cms = {"amazon_midway_impersonation_low"}}},
      {"midway low under the grace window",
       midway("low"),
       w,
       {"amazon_midway_impersonation_low_suppressed_grace"},
       0,
       {testing::graceLine("amazon_midway_impersonation_low"),
        "[SCORE] amazon_midway_impersonation_low suppressed by grace window on " + H},
       nullptr,
       nullptr,
       {.window = {"amazon_midway_impersonation_low"}}},
      {"midway medium is not grace-tested",
       midway("medium"),
       w,
       {"amazon_midway_impersonation_medium"},
       15,
       {"[SCORE] amazon_midway_impersonation_medium detected on " + H + " (indicators=2)"},
       nullptr,
       nullptr,
       {.window = {"amazon_midway_impersonation_medium"},
        .cms = {"amazon_midway_impersonation_medium"}}},
      {"meta high",
       meta("high", 5, 1),
       w,
       {"meta_facebook_impersonation_high"},
       18,
       {"[SCORE] meta_facebook_impersonation_high detected on " + H + " (indicators=1)"}},
      {"meta medium, social with 4 indicators is weighed",
       meta("medium", 1, 4),
       w,
       {"meta_facebook_impersonation_medium"},
       19,
       {"[SCORE] meta_facebook_impersonation_medium detected on " + H + " (indicators=4)"}},
      {"meta medium, social with 3 indicators",
       meta("medium", 1, 3),
       w,
       {"meta_facebook_impersonation_medium_suppressed_social"},
       0,
       {"[GRACE] Suppressing meta_facebook_impersonation_medium due to social_brand on " + H +
        " (indicators=3)"}},
      {"meta medium, grace before social",
       meta("medium", 1, 3),
       w,
       {"meta_facebook_impersonation_medium_suppressed_grace"},
       0,
       {testing::graceLine("meta_facebook_impersonation_medium"),
        "[GRACE] Suppressing meta_facebook_impersonation_medium on " + H + " (indicators=3)"},
       nullptr,
       nullptr,
       {.window = {"meta_facebook_impersonation_medium"}}},
      {"google high",
       [](S& s) {
         // The grace window lists the high tier here, yet the high tier is still charged; only the
         // medium row below is withheld.
         s.HasGoogleGmailImpersonation = true;
         s.GoogleGmailConfidence = "high";
         s.GoogleGmailIndicatorCount = 7;
       },
       w,
       {"google_gmail_impersonation_high"},
       22,
       {"[SCORE] google_gmail_impersonation_high detected on " + H + " (indicators=7)"},
       nullptr,
       nullptr,
       {.window = {"google_gmail_impersonation_high"}}},
      {"google medium under grace",
       [](S& s) {
         // With the window listing medium, the grace line comes first and is followed by the
         // stage's own suppression line.
         s.HasGoogleGmailImpersonation = true;
         s.GoogleGmailConfidence = "medium";
         s.GoogleGmailIndicatorCount = 2;
       },
       w,
       {"google_gmail_impersonation_medium_suppressed_grace"},
       0,
       {testing::graceLine("google_gmail_impersonation_medium"),
        "[GRACE] Suppressing google_gmail_impersonation_medium on " + H + " (indicators=2)"},
       nullptr,
       nullptr,
       {.window = {"google_gmail_impersonation_medium"}}},
      {"google medium",
       [](S& s) {
         // The same report without a grace setup is charged 23.
         s.HasGoogleGmailImpersonation = true;
         s.GoogleGmailConfidence = "medium";
         s.GoogleGmailIndicatorCount = 2;
       },
       w,
       {"google_gmail_impersonation_medium"},
       23,
       {"[SCORE] google_gmail_impersonation_medium detected on " + H + " (indicators=2)"}},
      {"linkedin high: the report's weight is only logged",
       linkedin("high"),
       w,
       {"linkedin_brand_impersonation_high"},
       26,
       {"[SCORE] linkedin_brand_impersonation_high detected on " + H +
        ": weight=55, session_fields=false, li_icon=true, svg=false, fake_recaptcha=false, "
        "fake_gsi=true"}},
      {"linkedin medium",
       linkedin("medium"),
       w,
       {"linkedin_brand_impersonation_medium"},
       27,
       {"[SCORE] linkedin_brand_impersonation_medium detected on " + H + " (weight=55)"}},
      {"linkedin medium under grace",
       linkedin("medium"),
       w,
       {"linkedin_brand_impersonation_medium_suppressed_grace"},
       0,
       {testing::graceLine("linkedin_brand_impersonation_medium"),
        "[GRACE] Suppressing linkedin_brand_impersonation_medium on " + H + " (weight=55)"},
       nullptr,
       nullptr,
       {.window = {"linkedin_brand_impersonation_medium"}}},
      {"ms ests high",
       ests("high"),
       w,
       {"ms_ests_impersonation_high"},
       30,
       {"[SCORE] ms_ests_impersonation_high detected on " + H +
        " (indicators=5, strings=false, passport=true, urls=false, internal=true)"}},
      {"ms ests medium",
       ests("medium"),
       w,
       {"ms_ests_impersonation_medium"},
       31,
       {"[SCORE] ms_ests_impersonation_medium detected on " + H +
        " (indicators=5, strings=false, passport=true)"}},
      {"ms ests low",
       ests("low"),
       w,
       {"ms_ests_impersonation_low"},
       32,
       {"[SCORE] ms_ests_impersonation_low detected on " + H + " (indicators=5)"}},
      {"ms ests empty selects nothing", ests(""), w, {}, 0, {}},
      {"title high",
       title("high"),
       w,
       {"deceptive_title_high"},
       34,
       {"[SCORE] deceptive_title_high detected on " + H +
        " (type=security_alert, has_login=true)"}},
      {"title medium",
       title("medium"),
       w,
       {"deceptive_title_medium"},
       35,
       {"[SCORE] deceptive_title_medium detected on " + H +
        " (type=security_alert, has_login=true)"}},
      {"title low",
       title("low"),
       w,
       {"deceptive_title_low"},
       36,
       {"[SCORE] deceptive_title_low detected on " + H + " (type=security_alert, has_login=true)"}},
      {"empty policy: only suppressed outcomes",
       [&](S& s) {
         // With no penalties, apple high and title low leave nothing behind, while the meta social
         // suppression still tags and logs. Suppressed outcomes need no penalty entry.
         meta("medium", 1, 1)(s);
         apple("high")(s);
         title("low")(s);
       },
       {},
       {"meta_facebook_impersonation_medium_suppressed_social"},
       0,
       {"[GRACE] Suppressing meta_facebook_impersonation_medium due to social_brand on " + H +
        " (indicators=1)"}},
  };
  testing::runStageCases(stageThreatFamilies, cases);
}

}  // namespace
}  // namespace scoring
