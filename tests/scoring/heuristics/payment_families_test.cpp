// Payment, device-code, government and malvertising families.
#include "scoring/heuristics/payment_families.h"

#include <gtest/gtest.h>

#include "stage_cases.h"

namespace scoring {
namespace {

using S = records::PageSignals;
using testing::StageCase;

// Host spliced into every expected log line below.
const std::string H = "login.evil.example";

// Numbers the weights 1 to 30 in the listed order. That gives cajipay high 1, medium 2 and low 3;
// cloudkeeper 4; cj signature 5; the two frame skimmers 6 and 7; and so on to 30. Sums such as 2 +
// 4 or 16 + 18 therefore show exactly which tags were weighed.
records::PenaltyWeights weights() {
  records::PenaltyWeights m;
  int64_t w = 1;
  // The last entry, gov_impersonation_low_uncorroborated, gets weight 30. The brand-text-only
  // government case still expects heur 0, so that tag is recorded without its weight.
  for (const char* tag : {"cajipay_payment_fraud_high",
                          "cajipay_payment_fraud_medium",
                          "cajipay_payment_fraud_low",
                          "cloudkeeper_skimmer_high",
                          "cj_payment_kit_signature",
                          "xo_iframe_redirect_skimmer_high",
                          "xo_iframe_redirect_skimmer_medium",
                          "github_payment_icons_medium",
                          "wc_checkout_unknown_processor_medium",
                          "platform_mismatch_medium",
                          "hidden_urgency_content_medium",
                          "hidden_urgency_content_low",
                          "device_code_phishing_high",
                          "device_code_phishing_medium",
                          "device_code_phishing_low",
                          "device_code_cross_brand_lure",
                          "device_code_copy_paste_instructions",
                          "device_code_no_credential_inputs",
                          "device_code_phishing_structural",
                          "ms_user_code_off_ms_domain",
                          "device_code_copy_affordance",
                          "gov_impersonation_high",
                          "gov_impersonation_medium",
                          "gov_impersonation_low",
                          "gov_kit_sailors_span",
                          "gov_trust_banner_clone",
                          "malvertising_tss_funnel_high",
                          "malvertising_tss_funnel_medium",
                          "malvertising_tss_funnel_low",
                          "gov_impersonation_low_uncorroborated"}) {
    // Each tag is inserted once, so every weight is distinct.
    m[tag] = w++;
  }
  return m;
}

// Covers several families: payment kit indicator counts, frame skimmers, checkout findings, hidden
// urgency, device code with its companion findings, government impersonation and the malvertising
// funnel.
TEST(PaymentFamiliesTest, Findings) {
  const auto w = weights();
  // The high device-code line lists the polling count and the code. The medium line drops both,
  // and the low line keeps only the auth link.
  auto device = [](const char* conf) {
    return [conf](S& s) {
      s.HasDeviceCodePhishing = true;
      s.DeviceCodePhishingConfidence = conf;
      s.DeviceAuthLinkTarget = "microsoft.com/devicelogin";
      s.HasDeviceApiPolling = true;
      // Appears only as count=6 in the high line.
      s.DeviceApiPollingCount = 6;
      // Logged as code=ABCD-EFGH in the high line only.
      s.DeviceCodeValue = "ABCD-EFGH";
    };
  };
  auto gov = [](const char* conf) {
    return [conf](S& s) {
      s.HasGovImpersonation = true;
      s.GovImpersonationConfidence = conf;
      // Echoed as weight=45 in each government line. The score uses the table weight instead.
      s.GovImpersonationWeight = 45;
      s.GovMatchedAgency = "irs";
      s.GovHasBrandText = true;
      s.GovBrandPhraseCount = 3;
    };
  };
  // The malvertising confidence is matched without regard to case: "HIGH" selects the high tier
  // (27). An unrecognised value such as "none" gives nothing.
  auto mtf = [](const char* conf) {
    return [conf](S& s) {
      s.HasMalvertisingTssFunnel = true;
      s.MalvertisingTssFunnelConfidence = conf;
      // Echoed as weight=60. The table's 27, 28 or 29 is what gets scored.
      s.MalvertisingTssFunnelWeight = 60;
      s.MtfMatchedBrand = "microsoft";
      s.MtfFakeSecurityAlert = true;
    };
  };
  const std::vector<StageCase> cases = {
      {"payment kit: one indicator is low",
       [](S& s) { s.HasChineseDevComments = true; },
       w,
       {"cajipay_payment_fraud_low"},
       3,
       {"[SCORE] cajipay_payment_fraud_low detected on " + H +
        ": indicators=1, details=[chinese_dev_comments]"}},
      {"payment kit: two with the cloudkeeper frame",
       [](S& s) {
         // Two indicators, the gateway and the frame, select the medium tier (2). The frame also
         // raises cloudkeeper_skimmer_high (4), and its line names the frame's domain.
         s.HasCajipayGateway = true;
         s.HasCloudkeeperIframe = true;
         s.CloudkeeperIframeDomain = "ck.example";
       },
       w,
       {"cajipay_payment_fraud_medium", "cloudkeeper_skimmer_high"},
       2 + 4,
       {"[SCORE] cajipay_payment_fraud_medium detected on " + H +
            ": indicators=2, details=[cajipay_gateway cloudkeeper_iframe]",
        "[SCORE] cloudkeeper_skimmer_high detected on " + H + ": domain=ck.example"}},
      {"payment kit: each finding only with its own entry",
       [](S& s) {
         // Three indicators select a tier that has no entry in this table. The medium entry that
         // is present does not stand in for it, so only the cloudkeeper finding (4) counts. No
         // domain is set, so the line ends in an empty domain=.
         s.HasCajipayGateway = true;
         s.HasCloudkeeperIframe = true;
         s.HasCJIframeListener = true;
       },
       {{"cloudkeeper_skimmer_high", 4}, {"cajipay_payment_fraud_medium", 2}},
       {"cloudkeeper_skimmer_high"},
       4,
       {"[SCORE] cloudkeeper_skimmer_high detected on " + H + ": domain="}},
      {"payment kit: four indicators are high",
       [](S& s) {
         // Five flags are set, but the details list four names, so HasCajipayCloudkeeper is not
         // among the counted indicators. The high tier (50) and the signature finding (5) together
         // make 55.
         s.HasCajipayGateway = true;
         s.HasCloudkeeperIframe = true;
         s.HasCJIframeListener = true;
         s.HasChineseDevComments = true;
         s.HasCajipayCloudkeeper = true;
       },
       {{"cajipay_payment_fraud_high", 50}, {"cj_payment_kit_signature", 5}},
       {"cajipay_payment_fraud_high", "cj_payment_kit_signature"},
       55,
       {"[SCORE] cajipay_payment_fraud_high detected on " + H +
            ": indicators=4, details=[cajipay_gateway cloudkeeper_iframe cj_iframe_listener "
            "chinese_dev_comments]",
        "[SCORE] cj_payment_kit_signature detected on " + H}},
      {"parent-redirecting frame, full viewport",
       [](S& s) {
         s.HasXOIframeParentRedirect = true;
         // A full-viewport frame selects the high skimmer tier (6). The next case shows that the
         // same frame without it is medium (7).
         s.FullViewportXOIframe = true;
       },
       w,
       {"xo_iframe_redirect_skimmer_high"},
       6,
       {"[SCORE] xo_iframe_redirect_skimmer_high detected on " + H + ": full_viewport=true"}},
      {"parent-redirecting frame",
       [](S& s) { s.HasXOIframeParentRedirect = true; },
       w,
       {"xo_iframe_redirect_skimmer_medium"},
       7,
       {"[SCORE] xo_iframe_redirect_skimmer_medium detected on " + H + ": full_viewport=false"}},
      {"checkout findings",
       [](S& s) {
         s.HasGithubPaymentIcons = true;
         s.IsWoocommerceCheckout = true;
         // The method IDs are logged exactly as given, capital letters included.
         s.WCPaymentMethodIDs = std::vector<records::TextView>{"cod", "Custom_Pay"};
         s.HasPlatformMismatch = true;
         s.ClaimedPlatform = "shopify";
         // Both platforms are echoed in the mismatch line. The tags are listed alphabetically,
         // while the lines keep a different order.
         s.DetectedPlatform = "woocommerce";
       },
       w,
       {"github_payment_icons_medium", "platform_mismatch_medium",
        "wc_checkout_unknown_processor_medium"},
       8 + 9 + 10,
       {"[SCORE] github_payment_icons_medium detected on " + H,
        "[SCORE] wc_checkout_unknown_processor_medium detected on " + H +
            ": wc_methods=[cod Custom_Pay]",
        "[SCORE] platform_mismatch_medium detected on " + H +
            ": claimed=shopify, detected=woocommerce"}},
      {"checkout with a known processor",
       [](S& s) {
         s.IsWoocommerceCheckout = true;
         // A known processor removes the unknown-processor finding. Nothing else is set, so the
         // result is no tag and no line.
         s.HasKnownPaymentProcessor = true;
       },
       w,
       {},
       0,
       {}},
      {"hidden urgency without phrases is low",
       [](S& s) { s.HasHiddenUrgencyContent = true; },
       w,
       {"hidden_urgency_content_low"},
       12,
       {"[SCORE] hidden_urgency_content_low detected on " + H + ": phrases=0"}},
      {"hidden urgency with two phrases is medium",
       [](S& s) {
         s.HasHiddenUrgencyContent = true;
         // Two phrases select medium (11), where zero phrases select low (12). The phrase count is
         // echoed at both tiers.
         s.UrgencyPhraseCount = 2;
       },
       w,
       {"hidden_urgency_content_medium"},
       11,
       {"[SCORE] hidden_urgency_content_medium detected on " + H + ": phrases=2"}},
      {"device code high",
       device("high"),
       w,
       {"device_code_phishing_high"},
       13,
       {"[SCORE] device_code_phishing_high on " + H +
        ": auth_link=microsoft.com/devicelogin, clipboard=false, polling=true (count=6), "
        "code_display=false, code=ABCD-EFGH"}},
      {"device code medium",
       device("medium"),
       w,
       {"device_code_phishing_medium"},
       14,
       {"[SCORE] device_code_phishing_medium on " + H +
        ": auth_link=microsoft.com/devicelogin, clipboard=false, polling=true, "
        "code_display=false"}},
      {"device code low",
       device("low"),
       w,
       {"device_code_phishing_low"},
       15,
       {"[SCORE] device_code_phishing_low on " + H + ": auth_link=microsoft.com/devicelogin"}},
      {"device code High in capitals: no tier, companions still weighed",
       [&](S& s) {
         // Unlike the kit tiers, "High" in capitals selects no device-code tier. The page still
         // counts as a device-code page, so the companion findings are weighed (16 + 18) and
         // report aggregate=true.
         device("High")(s);
         s.HasCrossBrandLure = true;
         s.LureBrand = "docusign";
         // Another companion finding, device_code_no_credential_inputs (18). It is reported only
         // because a device-code flag is set.
         s.HasNoCredentialInputs = true;
       },
       w,
       {"device_code_cross_brand_lure", "device_code_no_credential_inputs"},
       16 + 18,
       {"[SCORE] device_code_cross_brand_lure on " + H +
            ": lure_brand=docusign, aggregate=true, structural=false",
        "[SCORE] device_code_no_credential_inputs on " + H + ": aggregate=true, structural=false"}},
      {"structural pattern alone",
       [](S& s) {
         // The structural flag alone lets the companions score, and they report aggregate=false,
         // structural=true. It also earns device_code_phishing_structural (19).
         s.HasDeviceCodeStructuralPattern = true;
         s.HasCopyPasteInstructions = true;
         s.CopyPasteStepCount = 3;
         s.DeviceCodeStructuralCopyAffordance = true;
         s.DeviceCodeStructuralLureBrand = "adobe";
         // This code value appears only in the structural line.
         s.DeviceCodeValue = "XY12";
       },
       w,
       {"device_code_copy_paste_instructions", "device_code_phishing_structural"},
       17 + 19,
       {"[SCORE] device_code_copy_paste_instructions on " + H +
            ": step_count=3, aggregate=false, structural=true",
        "[SCORE] device_code_phishing_structural on " + H +
            ": copy=true, no_creds=false, not_logged_in=false, lure_brand=adobe, code=XY12"}},
      {"companions without a device-code page",
       [](S& s) {
         // Without either device-code flag, the companions give no tag, weight or line.
         s.HasCrossBrandLure = true;
         s.HasCopyPasteInstructions = true;
         s.HasNoCredentialInputs = true;
       },
       w,
       {},
       0,
       {}},
      {"user code and copy affordance",
       [](S& s) {
         // The user-code and copy-affordance findings need no device-code flag. They add 20 + 21.
         s.HasMsUserCodeOffMsDomain = true;
         s.MsUserCodeValue = "Q7WX";
         s.MsUserCodeProminence = "hero";
         s.MsUserCodeContextFactor = "1.5";
         s.HasDeviceCodeCopyAffordance = true;
         s.DeviceCodeCopyAffordanceValue = "Q7WX";
         // The log quotes the whole text and escapes its inner quotes, so the expected line
         // carries affordance="Copy \"code\"".
         s.DeviceCodeCopyAffordanceText = "Copy \"code\"";
         s.DeviceCodeCopyAffordanceProximity = 2;
       },
       w,
       {"device_code_copy_affordance", "ms_user_code_off_ms_domain"},
       20 + 21,
       {"[SCORE] ms_user_code_off_ms_domain on " + H + ": code=Q7WX, prominence=hero, factor=1.5",
        "[SCORE] device_code_copy_affordance on " + H +
            ": code=Q7WX, affordance=\"Copy \\\"code\\\"\", levels=2"}},
      {"government high",
       [&](S& s) {
         gov("high")(s);
         // The high line lists the kit fingerprint with its three sub-flags, followed by the
         // brand, seal, CMS, trust banner and urgency fields.
         s.GovHasKitFingerprint = true;
         s.GovKitHexKeywords = true;
         s.GovHasSealLogo = true;
       },
       w,
       {"gov_impersonation_high"},
       22,
       {"[SCORE] gov_impersonation_high on " + H +
        ": agency=irs, weight=45, kit_fp=true (sailors=false, fake_meta=false, hex_kw=true), "
        "brand=true (phrases=3), seal=true, cms=false, trust_banner=false, urgency=false"}},
      {"government medium",
       gov("medium"),
       w,
       {"gov_impersonation_medium"},
       23,
       {"[SCORE] gov_impersonation_medium on " + H +
        ": agency=irs, weight=45, brand=true, seal=false, urgency=false"}},
      {"government low with only brand text is uncorroborated",
       gov("low"),
       w,
       {"gov_impersonation_low_uncorroborated"},
       0,
       {"[SCORE] gov_impersonation_low NOT scored (no corroborating signal) on " + H +
        ": agency=irs, weight=45"}},
      {"government low corroborated by a seal",
       [&](S& s) {
         // A CMS clone corroborates the low tier, so it scores 24 and its line says
         // "(corroborated)". Brand text alone earns only the uncorroborated tag, with no weight.
         gov("low")(s);
         s.GovHasCmsClone = true;
       },
       w,
       {"gov_impersonation_low"},
       24,
       {"[SCORE] gov_impersonation_low (corroborated) on " + H + ": agency=irs, weight=45"}},
      {"government Medium in capitals: no tier, trust banner and sailors still weighed",
       [&](S& s) {
         // A capitalised "Medium" selects no government tier. Because HasGovImpersonation is set,
         // the sailors span and trust banner are still weighed (25 + 26). Without that flag, the
         // trust banner gives nothing.
         gov("Medium")(s);
         s.GovHasTrustBanner = true;
         s.GovKitSailorsSpan = true;
       },
       w,
       {"gov_kit_sailors_span", "gov_trust_banner_clone"},
       25 + 26,
       {"[SCORE] gov_kit_sailors_span on " + H, "[SCORE] gov_trust_banner_clone on " + H}},
      {"trust banner without the government flag",
       [](S& s) { s.GovHasTrustBanner = true; },
       w,
       {},
       0,
       {}},
      {"malvertising high",
       mtf("HIGH"),
       w,
       {"malvertising_tss_funnel_high"},
       27,
       {"[SCORE] malvertising_tss_funnel_high on " + H +
        ": brand=microsoft, weight=60 (jsonp_phone=false, fake_alert=true, unload_trap=false, "
        "affiliate_params=false)"}},
      {"malvertising medium",
       mtf("medium"),
       w,
       {"malvertising_tss_funnel_medium"},
       28,
       {"[SCORE] malvertising_tss_funnel_medium on " + H +
        ": brand=microsoft, weight=60 (jsonp_phone=false, fake_alert=true, unload_trap=false, "
        "affiliate_params=false)"}},
      {"malvertising low",
       mtf("low"),
       w,
       {"malvertising_tss_funnel_low"},
       29,
       {"[SCORE] malvertising_tss_funnel_low on " + H + ": brand=microsoft, weight=60"}},
      {"malvertising unknown", mtf("none"), w, {}, 0, {}},
  };
  // Hands the table to runStageCases together with the payment-family stage.
  testing::runStageCases(stagePaymentFamilies, cases);
}

}  // namespace
}  // namespace scoring
