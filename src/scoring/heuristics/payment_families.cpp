// Payment, device-code, government and malvertising families:
// payment skimmers and checkout anomalies, hidden urgency text, device-code
// phishing with its structural companions, government-agency impersonation
// and malvertising tech-support funnels.
#include "scoring/heuristics/payment_families.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "scoring/heuristics/tiers.h"
#include "scoring/penalties.h"

namespace scoring {

namespace {

using namespace tiers;  // NOLINT: the tables read better without the prefix
using S = records::PageSignals;

// The payment gateway kit: its tier is the number of its indicators.
void paymentGatewayKit(ScoreContext& c) {
  // Reads the page report without a check, so this row needs a context that has one.
  const S& s = *c.report();
  // Pairs a boolean member of the page signals with the name logged for it, so the four indicators
  // are tested by one loop over member pointers.
  struct Indicator {
    bool S::*flag;
    std::string_view name;
  };
  // Table order sets the order of names in details and so in the logged list.
  static constexpr Indicator kIndicators[] = {
      {&S::HasCajipayGateway, "cajipay_gateway"},
      {&S::HasCloudkeeperIframe, "cloudkeeper_iframe"},
      {&S::HasCJIframeListener, "cj_iframe_listener"},
      {&S::HasChineseDevComments, "chinese_dev_comments"},
  };
  std::vector<std::string> details;
  for (const Indicator& i : kIndicators) {
    // Only set flags are collected; the number of names is the whole tier rule, whichever
    // indicators they are.
    if (s.*i.flag) details.emplace_back(i.name);
  }
  // With no indicator set the row adds no tag and logs nothing.
  if (details.empty()) return;
  // Widened to int64_t to feed the %d in the log line.
  const int64_t n = static_cast<int64_t>(details.size());
  // The High tag and line are the default and stand for three or four indicators; the branches
  // below lower them. Example: only HasCloudkeeperIframe and HasCJIframeListener set gives n = 2,
  // the medium tag, and details cloudkeeper_iframe, cj_iframe_listener.
  std::string_view tag = "cajipay_payment_fraud_high";
  std::string_view line =
      "[SCORE] cajipay_payment_fraud_high detected on %s: indicators=%d, details=%v";
  if (n == 1) {
    tag = "cajipay_payment_fraud_low";
    line = "[SCORE] cajipay_payment_fraud_low detected on %s: indicators=%d, details=%v";
  } else if (n == 2) {
    tag = "cajipay_payment_fraud_medium";
    line = "[SCORE] cajipay_payment_fraud_medium detected on %s: indicators=%d, details=%v";
  }
  // The line is logged only when addPositiveWeight reports true for the tag, so a tag it declines
  // leaves no score line.
  if (addPositiveWeight(c, tag)) base::log::printf(line, c.host, n, details);
}

// Returns true when none of the eight corroborating gov flags is set; the name argument is
// ignored. GovHasBrandText is not among them, so brand text alone never corroborates. It serves as
// the test for the Low suppression of gov_impersonation below.
bool govUncorroborated(ScoreContext& c, std::string_view) {
  const S& s = *c.report();
  return !(s.GovHasSealLogo || s.GovHasTrustBanner || s.GovHasCmsClone || s.GovHasKitFingerprint ||
           s.GovHasPaymentUrgency || s.GovKitSailorsSpan || s.GovKitFakeAuthMeta ||
           s.GovKitHexKeywords);
}

// A page counts as device-code through the aggregate finding or the structural pattern alone, so
// the companion findings can fire when HasDeviceCodePhishing is false, as long as the structural
// pattern is set.
bool deviceCodeCompanion(const S& s) {
  return s.HasDeviceCodePhishing || s.HasDeviceCodeStructuralPattern;
}

// Same static-table pattern as the kit table. Rows mix a Special, which runs a function as a row,
// Findings, each a tag with a predicate and an optional log line, and tiered Families.
// gov_kit_sailors_span and gov_trust_banner_clone need HasGovImpersonation but no particular tier.
const std::vector<Row>& paymentRows() {
  // HasCloudkeeperIframe alone can give both cajipay_payment_fraud_low from the Special and
  // cloudkeeper_skimmer_high from the next row. Paired Findings have complementary predicates, so
  // at most one of each pair applies: an xo iframe redirect is high only with a full-viewport
  // iframe, and hidden urgency text is low for 0 or 1 phrases, medium from 2 on. The gov Low
  // suppression uses govUncorroborated with an empty first tag.
  static const std::vector<Row> rows = {
      // Payment gateway kit; the skimmer and listener findings below imply one
      // of its indicators.
      Special{paymentGatewayKit},
      Finding{"cloudkeeper_skimmer_high",
              [](const S& s) { return s.HasCloudkeeperIframe; },
              {"[SCORE] cloudkeeper_skimmer_high detected on %s: domain=%s",
               {kHost, field(&S::CloudkeeperIframeDomain)}}},
      Finding{"cj_payment_kit_signature", [](const S& s) { return s.HasCJIframeListener; }},
      Finding{
          "xo_iframe_redirect_skimmer_high",
          [](const S& s) { return s.HasXOIframeParentRedirect && s.FullViewportXOIframe; },
          {"[SCORE] xo_iframe_redirect_skimmer_high detected on %s: full_viewport=true", {kHost}}},
      Finding{"xo_iframe_redirect_skimmer_medium",
              [](const S& s) { return s.HasXOIframeParentRedirect && !s.FullViewportXOIframe; },
              {"[SCORE] xo_iframe_redirect_skimmer_medium detected on %s: full_viewport=false",
               {kHost}}},
      Finding{"github_payment_icons_medium", [](const S& s) { return s.HasGithubPaymentIcons; }},
      Finding{"wc_checkout_unknown_processor_medium",
              [](const S& s) { return s.IsWoocommerceCheckout && !s.HasKnownPaymentProcessor; },
              {"[SCORE] wc_checkout_unknown_processor_medium detected on %s: wc_methods=%v",
               {kHost, field(&S::WCPaymentMethodIDs)}}},
      Finding{"platform_mismatch_medium",
              [](const S& s) { return s.HasPlatformMismatch; },
              {"[SCORE] platform_mismatch_medium detected on %s: claimed=%s, detected=%s",
               {kHost, field(&S::ClaimedPlatform), field(&S::DetectedPlatform)}}},
      Finding{"hidden_urgency_content_low",
              [](const S& s) { return s.HasHiddenUrgencyContent && s.UrgencyPhraseCount < 2; },
              {"[SCORE] hidden_urgency_content_low detected on %s: phrases=%d",
               {kHost, field(&S::UrgencyPhraseCount)}}},
      Finding{"hidden_urgency_content_medium",
              [](const S& s) { return s.HasHiddenUrgencyContent && s.UrgencyPhraseCount >= 2; },
              {"[SCORE] hidden_urgency_content_medium detected on %s: phrases=%d",
               {kHost, field(&S::UrgencyPhraseCount)}}},
      // Device-code phishing compares its confidence as sent.
      Family{
          .stem = "device_code_phishing",
          .triggers = {&S::HasDeviceCodePhishing},
          .confidence = &S::DeviceCodePhishingConfidence,
          .way = Way::ExactThreeTiers,
          .lines = {{Tier::High,
                     {"[SCORE] device_code_phishing_high on %s: auth_link=%s, clipboard=%v, "
                      "polling=%v (count=%d), code_display=%v, code=%s",
                      {kHost, url(&S::DeviceAuthLinkTarget), field(&S::HasClipboardCodeInjection),
                       field(&S::HasDeviceApiPolling), field(&S::DeviceApiPollingCount),
                       field(&S::HasDeviceCodeDisplay), field(&S::DeviceCodeValue)}}},
                    {Tier::Medium,
                     {"[SCORE] device_code_phishing_medium on %s: auth_link=%s, clipboard=%v, "
                      "polling=%v, code_display=%v",
                      {kHost, url(&S::DeviceAuthLinkTarget), field(&S::HasClipboardCodeInjection),
                       field(&S::HasDeviceApiPolling), field(&S::HasDeviceCodeDisplay)}}},
                    {Tier::Low,
                     {"[SCORE] device_code_phishing_low on %s: auth_link=%s",
                      {kHost, url(&S::DeviceAuthLinkTarget)}}}}},
      // Companions of a device-code page, whatever its tier decided.
      Finding{"device_code_cross_brand_lure",
              [](const S& s) { return deviceCodeCompanion(s) && s.HasCrossBrandLure; },
              {"[SCORE] device_code_cross_brand_lure on %s: lure_brand=%s, aggregate=%v, "
               "structural=%v",
               {kHost, field(&S::LureBrand), field(&S::HasDeviceCodePhishing),
                field(&S::HasDeviceCodeStructuralPattern)}}},
      Finding{"device_code_copy_paste_instructions",
              [](const S& s) { return deviceCodeCompanion(s) && s.HasCopyPasteInstructions; },
              {"[SCORE] device_code_copy_paste_instructions on %s: step_count=%d, aggregate=%v, "
               "structural=%v",
               {kHost, field(&S::CopyPasteStepCount), field(&S::HasDeviceCodePhishing),
                field(&S::HasDeviceCodeStructuralPattern)}}},
      Finding{
          "device_code_no_credential_inputs",
          [](const S& s) { return deviceCodeCompanion(s) && s.HasNoCredentialInputs; },
          {"[SCORE] device_code_no_credential_inputs on %s: aggregate=%v, structural=%v",
           {kHost, field(&S::HasDeviceCodePhishing), field(&S::HasDeviceCodeStructuralPattern)}}},
      Finding{"device_code_phishing_structural",
              [](const S& s) { return s.HasDeviceCodeStructuralPattern; },
              {"[SCORE] device_code_phishing_structural on %s: copy=%v, no_creds=%v, "
               "not_logged_in=%v, lure_brand=%s, code=%s",
               {kHost, field(&S::DeviceCodeStructuralCopyAffordance),
                field(&S::DeviceCodeStructuralNoCredentials),
                field(&S::DeviceCodeStructuralNotLoggedIn),
                field(&S::DeviceCodeStructuralLureBrand), field(&S::DeviceCodeValue)}}},
      Finding{"ms_user_code_off_ms_domain",
              [](const S& s) { return s.HasMsUserCodeOffMsDomain; },
              {"[SCORE] ms_user_code_off_ms_domain on %s: code=%s, prominence=%s, factor=%s",
               {kHost, field(&S::MsUserCodeValue), field(&S::MsUserCodeProminence),
                field(&S::MsUserCodeContextFactor)}}},
      Finding{"device_code_copy_affordance",
              [](const S& s) { return s.HasDeviceCodeCopyAffordance; },
              {"[SCORE] device_code_copy_affordance on %s: code=%s, affordance=%q, levels=%d",
               {kHost, field(&S::DeviceCodeCopyAffordanceValue),
                field(&S::DeviceCodeCopyAffordanceText),
                field(&S::DeviceCodeCopyAffordanceProximity)}}},
      // Government impersonation compares its confidence as sent; a low
      // finding counts only with a corroborating signal. GovImpersonationWeight
      // is only logged.
      Family{
          .stem = "gov_impersonation",
          .triggers = {&S::HasGovImpersonation},
          .confidence = &S::GovImpersonationConfidence,
          .way = Way::ExactThreeTiers,
          .lines = {{Tier::High,
                     {"[SCORE] gov_impersonation_high on %s: agency=%s, weight=%d, kit_fp=%v "
                      "(sailors=%v, fake_meta=%v, hex_kw=%v), brand=%v (phrases=%d), seal=%v, "
                      "cms=%v, trust_banner=%v, urgency=%v",
                      {kHost, field(&S::GovMatchedAgency), field(&S::GovImpersonationWeight),
                       field(&S::GovHasKitFingerprint), field(&S::GovKitSailorsSpan),
                       field(&S::GovKitFakeAuthMeta), field(&S::GovKitHexKeywords),
                       field(&S::GovHasBrandText), field(&S::GovBrandPhraseCount),
                       field(&S::GovHasSealLogo), field(&S::GovHasCmsClone),
                       field(&S::GovHasTrustBanner), field(&S::GovHasPaymentUrgency)}}},
                    {Tier::Medium,
                     {"[SCORE] gov_impersonation_medium on %s: agency=%s, weight=%d, brand=%v, "
                      "seal=%v, urgency=%v",
                      {kHost, field(&S::GovMatchedAgency), field(&S::GovImpersonationWeight),
                       field(&S::GovHasBrandText), field(&S::GovHasSealLogo),
                       field(&S::GovHasPaymentUrgency)}}},
                    {Tier::Low,
                     {"[SCORE] gov_impersonation_low (corroborated) on %s: agency=%s, weight=%d",
                      {kHost, field(&S::GovMatchedAgency), field(&S::GovImpersonationWeight)}}}},
          .suppressions = {{Tier::Low,
                            govUncorroborated,
                            "",
                            "gov_impersonation_low_uncorroborated",
                            {"[SCORE] gov_impersonation_low NOT scored (no corroborating signal) "
                             "on %s: agency=%s, weight=%d",
                             {kHost, field(&S::GovMatchedAgency),
                              field(&S::GovImpersonationWeight)}}}}},
      Finding{"gov_kit_sailors_span",
              [](const S& s) { return s.HasGovImpersonation && s.GovKitSailorsSpan; },
              {"[SCORE] gov_kit_sailors_span on %s", {kHost}}},
      Finding{"gov_trust_banner_clone",
              [](const S& s) { return s.HasGovImpersonation && s.GovHasTrustBanner; },
              {"[SCORE] gov_trust_banner_clone on %s", {kHost}}},
      // MalvertisingTssFunnelWeight is only logged.
      Family{.stem = "malvertising_tss_funnel",
             .triggers = {&S::HasMalvertisingTssFunnel},
             .confidence = &S::MalvertisingTssFunnelConfidence,
             .way = Way::ThreeTiers,
             .lines = {{Tier::High,
                        {"[SCORE] malvertising_tss_funnel_high on %s: brand=%s, weight=%d "
                         "(jsonp_phone=%v, fake_alert=%v, unload_trap=%v, affiliate_params=%v)",
                         {kHost, field(&S::MtfMatchedBrand), field(&S::MalvertisingTssFunnelWeight),
                          field(&S::MtfJsonpPhoneFetch), field(&S::MtfFakeSecurityAlert),
                          field(&S::MtfUnloadTrap), field(&S::MtfAffiliateFunnelParams)}}},
                       {Tier::Medium,
                        {"[SCORE] malvertising_tss_funnel_medium on %s: brand=%s, weight=%d "
                         "(jsonp_phone=%v, fake_alert=%v, unload_trap=%v, affiliate_params=%v)",
                         {kHost, field(&S::MtfMatchedBrand), field(&S::MalvertisingTssFunnelWeight),
                          field(&S::MtfJsonpPhoneFetch), field(&S::MtfFakeSecurityAlert),
                          field(&S::MtfUnloadTrap), field(&S::MtfAffiliateFunnelParams)}}},
                       {Tier::Low,
                        {"[SCORE] malvertising_tss_funnel_low on %s: brand=%s, weight=%d",
                         {kHost, field(&S::MtfMatchedBrand),
                          field(&S::MalvertisingTssFunnelWeight)}}}}},
  };
  // Returns the shared static table; it is never rebuilt.
  return rows;
}

}  // namespace

// Each call walks the payment table through runRows against this request's context, in table
// order.
void stagePaymentFamilies(ScoreContext& c) { runRows(c, paymentRows()); }

}  // namespace scoring
