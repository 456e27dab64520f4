// Kit, infrastructure and evasion tiers.
#include "scoring/heuristics/kit_tiers.h"

#include <gtest/gtest.h>

#include "stage_cases.h"

namespace scoring {
namespace {

using S = records::PageSignals;
using testing::StageCase;

// Host spliced into every expected log line below.
const std::string H = "login.evil.example";

// Numbers the weights from 1 upward, giving each stem its _high, _medium and _low tags in turn. A
// tag's weight is therefore 3 × (stem index) + 1, 2 or 3. For example, sso_path_impersonation
// (index 2) high is 7, and bitm_attack (index 6) medium is 20. Each expected heur value below thus
// names exactly one tag.
records::PenaltyWeights weights() {
  records::PenaltyWeights m;
  int64_t w = 1;
  // The order of the stems fixes every expected heur in the table. Inserting or reordering a stem
  // shifts the weight of every later tag.
  for (const char* stem :
       {"random_hex_subdomain", "multi_hex_infra", "sso_path_impersonation",
        "devtools_viewport_evasion", "spa_phishing_kit", "aitm_toolkit_url", "bitm_attack",
        "client_captcha_gate", "document_lure_gate", "invisible_unicode_obfuscation"}) {
    for (const char* t : {"_high", "_medium", "_low"}) m[std::string(stem) + t] = w++;
  }
  return m;
}

// Each case sets one family's signals and expects one of four results: a tier tag carrying its
// table weight, a downgrade, a suppression, or nothing at all.
TEST(KitTiersTest, Families) {
  const auto w = weights();
  // Each helper returns a setter that captures the confidence text. The text is a string literal,
  // so the captured pointer stays valid for as long as the closure runs.
  auto hex = [](const char* conf) {
    return [conf](S& s) {
      s.HasRandomHexSubdomain = true;
      s.RandomHexConfidence = conf;
      s.RandomHexPatternType = "hex32";
      // The log rounds this to two places, so the expected lines read entropy=3.88.
      s.RandomHexEntropy = 3.876;
    };
  };
  auto multi = [](const char* conf) {
    return [conf](S& s) {
      s.HasMultiHexInfra = true;
      s.MultiHexConfidence = conf;
      // Logged as page=a1b2 in both the high and medium lines.
      s.MultiHexPageSubdomain = "a1b2";
      // Printed in brackets and separated by spaces. The medium case resets it to show the empty
      // form.
      s.MultiHexAssetSubdomains = std::vector<records::TextView>{"c3d4", "e5f6"};
      s.MultiHexSharedEtld1 = "evil.example";
    };
  };
  auto devtools = [](const char* conf) {
    return [conf](S& s) {
      s.HasDevtoolsViewportEvasion = true;
      // The finding depends on this check. The case that clears it expects no tag, weight or line
      // even at high confidence.
      s.DevtoolsHasViewportCheck = true;
      s.DevtoolsViewportConfidence = conf;
    };
  };
  auto spa = [](const char* conf) {
    return [conf](S& s) {
      s.HasSPAPhishingKit = true;
      s.SPAPhishingConfidence = conf;
      // Every spa line reports indicators=4. Only the high line adds the devtools and title
      // fields.
      s.SPAPhishingIndicatorCount = 4;
      s.SPAHasShell = true;
      s.SPAHasDeceptiveTitle = true;
    };
  };
  auto aitm = [](const char* conf) {
    return [conf](S& s) {
      s.HasAiTMToolkitUrl = true;
      s.AiTMToolkitConfidence = conf;
      s.AiTMToolkitPatterns = std::vector<records::TextView>{"evilginx", "/common/oauth2"};
      s.AiTMToolkitUrlSnippet = "https://x.example/a";
    };
  };
  auto bitm = [](const char* conf) {
    return [conf](S& s) {
      s.HasBitmAttack = true;
      s.BitmConfidence = conf;
      // Echoed as weight=40 in each bitm line. The heur change still comes from the table (19, 20
      // or 21).
      s.BitmWeight = 40;
      s.BitmHasFullscreenCanvas = true;
      s.BitmHasKeyboardCapture = true;
      s.BitmCanvasCount = 2;
      // Appears as canvas_pct=97% in the downgrade and medium lines. The low line shows
      // canvas_count instead.
      s.BitmCanvasMaxAreaPct = 97;
      s.BitmIndicators = std::vector<records::TextView>{"canvas", "keyboard"};
    };
  };
  auto captcha = [](const char* conf) {
    return [conf](S& s) {
      s.HasClientSideCaptchaGate = true;
      s.CaptchaGateConfidence = conf;
      s.CaptchaGateIndicatorCount = 3;
      s.CaptchaGateHasCanvas = true;
      s.CaptchaGateHasObfuscatedSubmit = true;
    };
  };
  auto lure = [](const char* conf) {
    return [conf](S& s) {
      s.HasCrossOriginCredRedirect = true;
      s.CredRedirectConfidence = conf;
      // Echoed only as weight=33. The scored amount is the table's 25, 26 or 27.
      s.CredRedirectWeight = 33;
      s.CredRedirectHasXORedirect = true;
      s.CredRedirectDomain = "collect.example";
    };
  };
  auto unicode = [](const char* conf) {
    return [conf](S& s) {
      s.HasInvisibleUnicodeObfuscation = true;
      s.InvisUnicodeConfidence = conf;
      // Echoed as weight=12 at every tier. Only the high line adds the Hangul counts.
      s.InvisUnicodeWeight = 12;
      s.InvisUnicodeMaxHangulRun = 80;
      s.InvisUnicodeHangulCount = 300;
      s.InvisUnicodeHasB64Hangul = true;
    };
  };
  // Expected line when a high bitm report is moved to medium. It is emitted because novnc,
  // guacamole and websocket are all false.
  const std::string bitmDown =
      "[SCORE] bitm_attack confidence downgraded high->medium on " + H +
      ": no VNC infrastructure (novnc=false, guacamole=false, ws=false), canvas_pct=97%, "
      "indicators=[canvas keyboard]";
  // Medium line that follows the downgrade. It is shared by the high-without-VNC case and the
  // plain medium expectation.
  const std::string bitmMedium = "[SCORE] bitm_attack_medium detected on " + H +
                                 ": weight=40, canvas_pct=97%, ws=false, keyboard=true, "
                                 "indicators=[canvas keyboard]";
  // Each entry lists the name, the signal setter, the weight table, the expected tags, the heur
  // change and the expected lines. The grace cases add two null fields and a window naming the tag
  // they withhold.
  const std::vector<StageCase> cases = {
      {"random hex high",
       hex("High"),
       w,
       {"random_hex_subdomain_high"},
       1,
       {"[SCORE] random_hex_subdomain_high detected on " + H + " (type=hex32, entropy=3.88)"}},
      {"random hex medium",
       hex("medium"),
       w,
       {"random_hex_subdomain_medium"},
       2,
       {"[SCORE] random_hex_subdomain_medium detected on " + H + " (type=hex32, entropy=3.88)"}},
      {"random hex low selects nothing", hex("low"), w, {}, 0, {}},
      {"multi hex high",
       multi("high"),
       w,
       {"multi_hex_infra_high"},
       4,
       {"[SCORE] multi_hex_infra_high detected on " + H +
        " (page=a1b2, assets=[c3d4 e5f6], etld1=evil.example)"}},
      {"multi hex medium without assets",
       [&](S& s) {
         // Medium confidence still picks the medium tier (weight 5) after the asset list is
         // removed.
         multi("medium")(s);
         // reset() empties the optional rather than storing an empty vector. The expected line
         // still prints assets=[] for it.
         s.MultiHexAssetSubdomains.reset();
       },
       w,
       {"multi_hex_infra_medium"},
       5,
       {"[SCORE] multi_hex_infra_medium detected on " + H +
        " (page=a1b2, assets=[], etld1=evil.example)"}},
      {"sso path high",
       [](S& s) {
         s.HasSSOPathImpersonation = true;
         // "HIGH" in capitals still selects the high tier (weight 7), just as "High" does for
         // random hex. Confidence in these families is matched without regard to case.
         s.SSOPathConfidence = "HIGH";
         s.SSOPathType = "adfs";
       },
       w,
       {"sso_path_impersonation_high"},
       7,
       {"[SCORE] sso_path_impersonation_high detected on " + H + " (type=adfs)"}},
      {"sso path medium",
       [](S& s) {
         s.HasSSOPathImpersonation = true;
         // Medium gives weight 8. The SSO path type is echoed as type=saml.
         s.SSOPathConfidence = "medium";
         s.SSOPathType = "saml";
       },
       w,
       {"sso_path_impersonation_medium"},
       8,
       {"[SCORE] sso_path_impersonation_medium detected on " + H + " (type=saml)"}},
      {"devtools high",
       devtools("high"),
       w,
       {"devtools_viewport_evasion_high"},
       10,
       {"[SCORE] devtools_viewport_evasion_high detected on " + H}},
      {"devtools medium",
       devtools("medium"),
       w,
       {"devtools_viewport_evasion_medium"},
       11,
       {"[SCORE] devtools_viewport_evasion_medium detected on " + H}},
      {"devtools without the viewport check",
       [&](S& s) {
         // The case lambdas capture by reference so that they can call the helper factories
         // declared above.
         devtools("high")(s);
         // Clearing only the viewport check removes the whole finding: no tag, no weight and no
         // line.
         s.DevtoolsHasViewportCheck = false;
       },
       w,
       {},
       0,
       {}},
      {"devtools high under grace",
       devtools("high"),
       w,
       {"devtools_viewport_evasion_high_suppressed_grace"},
       0,
       {testing::graceLine("devtools_viewport_evasion_high"),
        "[GRACE] Suppressing devtools_viewport_evasion_high due to trusted signals on " + H},
       nullptr,
       nullptr,
       {.window = {"devtools_viewport_evasion_high"}}},
      {"spa high",
       spa("high"),
       w,
       {"spa_phishing_kit_high"},
       13,
       {"[SCORE] spa_phishing_kit_high detected on " + H +
        " (indicators=4, captcha=false, shell=true, devtools=false, title=true)"}},
      {"spa medium",
       spa("medium"),
       w,
       {"spa_phishing_kit_medium"},
       14,
       {"[SCORE] spa_phishing_kit_medium detected on " + H +
        " (indicators=4, captcha=false, shell=true)"}},
      {"spa low",
       spa("low"),
       w,
       {"spa_phishing_kit_low"},
       15,
       {"[SCORE] spa_phishing_kit_low detected on " + H + " (indicators=4)"}},
      {"spa low in capitals under grace",
       spa("LOW"),
       w,
       {"spa_phishing_kit_low_suppressed_grace"},
       0,
       {testing::graceLine("spa_phishing_kit_low"),
        "[GRACE] Suppressing spa_phishing_kit_low due to trusted signals on " + H},
       nullptr,
       nullptr,
       {.window = {"spa_phishing_kit_low"}}},
      {"aitm high",
       aitm("high"),
       w,
       {"aitm_toolkit_url_high"},
       16,
       {"[SCORE] aitm_toolkit_url_high detected on " + H +
        ": patterns=[evilginx /common/oauth2], url=https://x.example/a"}},
      {"aitm medium",
       aitm("medium"),
       w,
       {"aitm_toolkit_url_medium"},
       17,
       {"[SCORE] aitm_toolkit_url_medium detected on " + H +
        ": patterns=[evilginx /common/oauth2], url=https://x.example/a"}},
      {"bitm high with VNC infrastructure",
       [&](S& s) {
         // Starting from the shared high report, this case adds one VNC signal.
         bitm("high")(s);
         // novnc alone counts as VNC infrastructure. The high tier keeps weight 19, and no
         // downgrade line is written.
         s.BitmHasNovnc = true;
       },
       w,
       {"bitm_attack_high"},
       19,
       {"[SCORE] bitm_attack_high detected on " + H +
        ": weight=40, novnc=true, guacamole=false, canvas=true, ws=false, keyboard=true, "
        "indicators=[canvas keyboard]"}},
      {"bitm high without VNC infrastructure is medium",
       bitm("high"),
       w,
       {"bitm_attack_medium"},
       20,
       {bitmDown, bitmMedium}},
      {"bitm downgraded, then withheld on a social page",
       [&](S& s) {
         // "HIGH" first passes through the downgrade, which writes the bitmDown line. The social
         // brand then withholds the finding, so the result is bitm_suppressed_social with heur 0.
         bitm("HIGH")(s);
         // A single social brand hit is enough to withhold a bitm finding that has no VNC
         // infrastructure.
         s.SocialBrandHits = 1;
       },
       w,
       {"bitm_suppressed_social"},
       0,
       {bitmDown, "[SCORE] bitm_attack suppressed on " + H +
                      " - social_brand present without VNC infrastructure (confidence=medium, "
                      "weight=40, indicators=[canvas keyboard])"}},
      {"bitm on a social page whatever the confidence",
       [&](S& s) {
         // An unrecognised confidence still reaches the social suppression and is logged
         // lowercased as confidence=strange. This case's empty weight table shows that the path
         // reads no weights.
         bitm("Strange")(s);
         // Three hits behave the same as one.
         s.SocialBrandHits = 3;
       },
       {},
       {"bitm_suppressed_social"},
       0,
       {"[SCORE] bitm_attack suppressed on " + H +
        " - social_brand present without VNC infrastructure (confidence=strange, weight=40, "
        "indicators=[canvas keyboard])"}},
      {"bitm with a websocket on a social page is weighed",
       [&](S& s) {
         bitm("medium")(s);
         // A websocket counts as infrastructure, so the social page no longer withholds the
         // finding. The medium weight of 20 applies, and the line reports ws=true.
         s.BitmHasWebsocket = true;
         // This is the same social signal that withholds the finding in the previous two cases.
         s.SocialBrandHits = 1;
       },
       w,
       {"bitm_attack_medium"},
       20,
       {"[SCORE] bitm_attack_medium detected on " + H +
        ": weight=40, canvas_pct=97%, ws=true, keyboard=true, indicators=[canvas keyboard]"}},
      {"bitm low",
       bitm("low"),
       w,
       {"bitm_attack_low"},
       21,
       {"[SCORE] bitm_attack_low detected on " + H +
        ": weight=40, canvas_count=2, indicators=[canvas keyboard]"}},
      {"captcha high",
       captcha("high"),
       w,
       {"client_captcha_gate_high"},
       22,
       {"[SCORE] client_captcha_gate_high detected on " + H +
        " (indicators=3, canvas=true, client_validation=false, obfuscated_submit=true)"}},
      {"captcha medium",
       captcha("medium"),
       w,
       {"client_captcha_gate_medium"},
       23,
       {"[SCORE] client_captcha_gate_medium detected on " + H +
        " (indicators=3, canvas=true, client_validation=false)"}},
      {"captcha low",
       captcha("low"),
       w,
       {"client_captcha_gate_low"},
       24,
       {"[SCORE] client_captcha_gate_low detected on " + H + " (indicators=3)"}},
      {"lure gate without corroborators",
       lure("high"),
       w,
       {},
       0,
       {"[SCORE] document_lure_gate suppressed on " + H +
        " - bare cross-origin JS redirect, no lure corroborators "
        "(cred_param/email_gate/lure_heading/onsubmit/brand_svg all false), "
        "redirect_domain=collect.example"}},
      {"lure gate high with only a brand image is low",
       [&](S& s) {
         // With brand_svg as its only corroborator, "High" is downgraded to the low tier (weight
         // 27). Two lines result: the downgrade and the low detection.
         lure("High")(s);
         // brand_svg and onsubmit are the weak corroborators named in the downgrade line.
         s.CredRedirectHasBrandSvg = true;
       },
       w,
       {"document_lure_gate_low"},
       27,
       {"[SCORE] document_lure_gate downgraded high->low on " + H +
            " - only a weak corroborator (onsubmit=false brand_svg=true), no "
            "cred_param/email_gate/lure_heading",
        "[SCORE] document_lure_gate_low detected on " + H + ": weight=33"}},
      {"lure gate high with an e-mail gate",
       [&](S& s) {
         // An e-mail gate is one of the strong corroborators, so the high tier (25) stands and no
         // downgrade line appears.
         lure("high")(s);
         // The high line lists every corroborator, and only email_gate is true.
         s.CredRedirectHasEmailGate = true;
       },
       w,
       {"document_lure_gate_high"},
       25,
       {"[SCORE] document_lure_gate_high detected on " + H +
        ": weight=33, xo_redirect=true, redirect_domain=collect.example, cred_param=false, "
        "onsubmit=false, email_gate=true, brand_svg=false, lure_heading=false"}},
      {"lure gate medium with a submit handler",
       [&](S& s) {
         lure("medium")(s);
         // At medium confidence a submit handler alone keeps the finding (26). The medium line
         // lists fewer fields than the high one.
         s.CredRedirectHasOnsubmit = true;
       },
       w,
       {"document_lure_gate_medium"},
       26,
       {"[SCORE] document_lure_gate_medium detected on " + H +
        ": weight=33, xo_redirect=true, redirect_domain=collect.example, onsubmit=true"}},
      {"lure gate of unknown confidence",
       [&](S& s) {
         // A confidence outside high, medium and low gives no tag and no line, even with a strong
         // corroborator present.
         lure("critical")(s);
         // Compare the bare high report, which does log a suppression line; this case logs
         // nothing.
         s.CredRedirectHasLureHeading = true;
       },
       w,
       {},
       0,
       {}},
      {"invisible unicode high",
       unicode("high"),
       w,
       {"invisible_unicode_obfuscation_high"},
       28,
       {"[SCORE] invisible_unicode_obfuscation_high detected on " + H +
        ": weight=12, max_hangul_run=80, hangul_chars=300, proxy_trap=false, b64_hangul=true, "
        "anti_debug=false"}},
      {"invisible unicode medium",
       unicode("medium"),
       w,
       {"invisible_unicode_obfuscation_medium"},
       29,
       {"[SCORE] invisible_unicode_obfuscation_medium detected on " + H +
        ": weight=12, proxy_trap=false, b64_hangul=true"}},
      {"invisible unicode low",
       unicode("low"),
       w,
       {"invisible_unicode_obfuscation_low"},
       30,
       {"[SCORE] invisible_unicode_obfuscation_low detected on " + H + ": weight=12"}},
  };
  // Hands the whole table to runStageCases together with the stage under test.
  testing::runStageCases(stageKitInfraTiers, cases);
}

}  // namespace
}  // namespace scoring
