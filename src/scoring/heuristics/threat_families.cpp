// Tiered threat families: credential exfiltration and attack techniques,
// then brand and identity-provider impersonation and local probing.
#include "scoring/heuristics/threat_families.h"

#include <array>
#include <string_view>

#include "base/log.h"
#include "base/strings.h"
#include "scoring/heuristics/tiers.h"
#include "scoring/heuristics/trusted_context.h"

namespace scoring {

namespace {

using namespace tiers;  // NOLINT: the tables read better without the prefix
using S = records::PageSignals;

// The registrable domains of Okta's own sign-in pages and of its content
// delivery network; assets from them mark a genuine Okta tenant.
constexpr std::array<std::string_view, 2> kOktaDomains = {"okta.com", "oktacdn.com"};

// Matches the suppression-test signature and ignores the name argument. One social brand hit is
// enough.
bool socialBrand(ScoreContext& c, std::string_view) { return c.report()->SocialBrandHits >= 1; }

// Suppresses only while the Meta indicator count stays at most 3. For example, 4 indicators with
// social brand hits leave the finding standing.
bool metaSocialBrand(ScoreContext& c, std::string_view) {
  const S& s = *c.report();
  return s.SocialBrandHits > 0 && s.MetaFacebookIndicatorCount <= 3;
}

// A clipboard hijack that swaps crypto wallet addresses is its own finding,
// whatever the confidence.
bool clipboardCryptoSwap(ScoreContext& c, Tier&) {
  // With the swap flag unset, returns false and adds nothing. The Tier argument is not read.
  if (!c.report()->ClipboardCryptoSwap) return false;
  // Weighs the swap finding through weighLogged with an empty line specification.
  weighLogged(c, "clipboard_crypto_swap", {});
  return true;
}

bool oktaAssetsOfficial(const S& s) {
  // lowerView may return a view into this buffer, so each d is valid only until the next lowerView
  // call. It is used entirely within its own iteration.
  std::string scratch;
  for (std::string_view raw : records::listOrEmpty(s.AssetETLD1s)) {
    const std::string_view d = base::lowerView(base::trimSpace(raw), scratch);
    for (std::string_view okta : kOktaDomains) {
      // The size check keeps the index of the character before the suffix in range. For
      // "a.okta.com", that index is 10 − 8 − 1 = 1, which holds '.'.
      if (d == okta ||
          (d.size() > okta.size() && d.ends_with(okta) && d[d.size() - okta.size() - 1] == '.')) {
        return true;
      }
    }
  }
  return false;
}

// Any one of eleven malice signals makes this false. SuspiciousExfilCount counts whenever it is
// non-zero, negative values included.
bool oktaNoMalice(const S& s) {
  return !(s.HasSuspiciousExfil || s.SuspiciousExfilCount != 0 || s.HasCredentialExfilFetch ||
           s.HasCrossOriginCredRedirect || s.HasBitmAttack || s.HasAiTMToolkitUrl ||
           s.IsMultiBrandPhishing || s.HasPhishingKitDom || s.HasObfuscatedFieldNames ||
           s.HasHiddenLoginFlow || s.OverlayHint);
}

// An Okta look-alike served from Okta's own infrastructure, framed by a
// trusted identity provider and showing no malice, is the real tenant.
bool oktaOfficialTenant(ScoreContext& c, Tier&) {
  const S& s = *c.report();
  // All three must hold: Okta asset domains, no malice signal, and a login iframe framed by a
  // trusted identity provider. Otherwise the hook adds nothing and returns false.
  if (!(oktaAssetsOfficial(s) && oktaNoMalice(s) &&
        c.values<TrustedContext>().loginIframeTrustedIdP))
    return false;
  // Records the suppression tag and logs the host together with the login iframe's cross-origin
  // registrable domain.
  suppress(c, "okta_brand_impersonation_suppressed_official_idp",
           {"[SCORE] okta_brand_impersonation suppressed - official Okta tenant infrastructure on "
            "%s (idp_iframe=%s)",
            {kHost, field(&S::LoginIframeXoETLD1)}});
  return true;
}

// Builds a log line whose arguments are the host then the given member. The format must therefore
// place a %s before a %d. LinkedInWeight is passed through this helper too, so the member need not
// be a count.
Line indicators(std::string_view format, int64_t S::*count) {
  return {format, {kHost, field(count)}};
}

// The table is built once, on the first call, as a function-local static, and returned by
// reference so runRows reads the same rows each time.
const std::vector<Row>& credentialAndAttackRows() {
  // Four Finding rows come first. Each requires both HasCredentialExfil and its own sub-flag, so
  // one page can raise several of them. The Family rows that follow pair trigger flags with a
  // confidence field, a Way, per-tier log lines and optional suppressions. A suppression lists its
  // tier, its test, the name passed to that test (empty where the test ignores it, as socialBrand
  // does), its tag and its line. Log arguments follow format order; the commerce lines put
  // CommercePlatform before the host. javascript_url takes its tier from JsUrlMaxSeverity and sets
  // withCritical, and its medium and low commerce suppressions share one tag.
  static const std::vector<Row> rows = {
      // Credential exfiltration: four untiered findings; its confidence is not read.
      Finding{"credential_exfil_form_hijack",
              [](const S& s) { return s.HasCredentialExfil && s.CredentialExfilFormHijack; }},
      Finding{"credential_exfil_keylogger",
              [](const S& s) { return s.HasCredentialExfil && s.CredentialExfilKeylogger; }},
      Finding{"credential_exfil_formjacking",
              [](const S& s) { return s.HasCredentialExfil && s.CredentialExfilFormjacking; }},
      Finding{"credential_exfil_hidden_iframe",
              [](const S& s) { return s.HasCredentialExfil && s.CredentialExfilHiddenIframe; }},
      Family{
          .stem = "tech_support_scam",
          .triggers = {&S::HasTechSupportScam},
          .confidence = &S::TechSupportConfidence,
          .way = Way::LowCatchAll,
          .lines = {{Tier::High,
                     {"[SCORE] tech_support_scam_high detected on %s (fullscreen=%v, phone=%v, "
                      "audio=%v)",
                      {kHost, field(&S::TechSupportFullscreen), field(&S::TechSupportPhone),
                       field(&S::TechSupportAudio)}}}},
          .suppressions = {{Tier::Medium,
                            socialBrand,
                            "",
                            "tech_support_scam_medium_suppressed_social",
                            {"[GRACE] Suppressing tech_support_scam_medium due to social_brand "
                             "on %s",
                             {kHost}}},
                           {Tier::Low,
                            socialBrand,
                            "",
                            "tech_support_scam_low_suppressed_social",
                            {"[GRACE] Suppressing tech_support_scam_low due to social_brand on %s",
                             {kHost}}}}},
      Family{.stem = "cryptojacking",
             .triggers = {&S::HasCryptojacking},
             .confidence = &S::CryptoConfidence,
             .way = Way::LowCatchAll,
             .lines = {{Tier::High,
                        {"[SCORE] cryptojacking_high detected on %s (miner_host=%v, wasm=%v, "
                         "worker=%v)",
                         {kHost, field(&S::CryptoMinerHost), field(&S::CryptoWasmMiner),
                          field(&S::CryptoWorkerMiner)}}}}},
      Family{.stem = "clipboard_hijack",
             .triggers = {&S::HasClipboardHijackRisk},
             .confidence = &S::ClipboardConfidence,
             .way = Way::LowCatchAll,
             .lines = {},
             .hook = clipboardCryptoSwap},
      Family{.stem = "data_url_smuggling",
             .triggers = {&S::HasDataUrlRisk},
             .confidence = &S::DataUrlConfidence,
             .way = Way::LowCatchAll,
             .lines = {{Tier::High,
                        {"[SCORE] data_url_smuggling_high detected on %s (links=%d, forms=%d, "
                         "iframes=%d)",
                         {kHost, field(&S::DataUrlLinks), field(&S::DataUrlForms),
                          field(&S::DataUrlIframes)}}}}},
      Family{.stem = "blob_url_smuggling",
             .triggers = {&S::HasBlobUrlRisk},
             .confidence = &S::BlobUrlConfidence,
             .way = Way::LowCatchAll,
             .lines = {{Tier::High,
                        {"[SCORE] blob_url_smuggling_high detected on %s (iframes=%d, links=%d)",
                         {kHost, field(&S::BlobUrlIframes), field(&S::BlobUrlSuspiciousLinks)}}}}},
      // The tier comes from the worst link's severity, not from JsUrlConfidence.
      Family{
          .stem = "javascript_url",
          .triggers = {&S::HasJavascriptUrlRisk},
          .confidence = &S::JsUrlMaxSeverity,
          .way = Way::LowCatchAll,
          .lines = {{Tier::Critical,
                     {"[SCORE] javascript_url_critical detected on %s (links=%d, suspicious=%d)",
                      {kHost, field(&S::JsUrlLinks), field(&S::JsUrlLinksSuspicious)}}}},
          .suppressions = {{Tier::Medium,
                            byCommerceGrace,
                            "javascript_url_medium",
                            "javascript_url_suppressed_commerce",
                            {"[SCORE] javascript_url_medium suppressed (known commerce "
                             "platform=%s) on %s",
                             {field(&S::CommercePlatform), kHost}}},
                           {Tier::Low,
                            byCommerceGrace,
                            "javascript_url_low",
                            "javascript_url_suppressed_commerce",
                            {"[SCORE] javascript_url_low suppressed (known commerce platform=%s) "
                             "on %s",
                             {field(&S::CommercePlatform), kHost}}}},
          .withCritical = true},
      Family{
          .stem = "clickfix_attack",
          .triggers = {&S::HasClickfixAttack},
          .confidence = &S::ClickfixConfidence,
          .way = Way::TwoTiers,
          .lines = {{Tier::High,
                     {"[SCORE] clickfix_attack_high detected on %s (keyboard=%v, clipboard=%v, "
                      "powershell=%v, captcha=%v)",
                      {kHost, field(&S::ClickfixKeyboardInstructions),
                       field(&S::ClickfixClipboardManipulation),
                       field(&S::ClickfixPowershellPayload), field(&S::ClickfixFakeCaptcha)}}},
                    {Tier::Medium,
                     {"[SCORE] clickfix_attack_medium detected on %s (keyboard=%v, clipboard=%v, "
                      "powershell=%v)",
                      {kHost, field(&S::ClickfixKeyboardInstructions),
                       field(&S::ClickfixClipboardManipulation),
                       field(&S::ClickfixPowershellPayload)}}}}},
      // These lines carry no host.
      Family{.stem = "blob_url_login",
             .triggers = {&S::HasBlobUrlLogin},
             .confidence = &S::BlobUrlLoginConfidence,
             .way = Way::MediumCatchAll,
             .lines = {{Tier::Critical,
                        {"[SCORE] blob_url_login_critical detected (password=%v, login_btn=%v, "
                         "brand_impersonation=%v)",
                         {field(&S::BlobUrlHasPassword), field(&S::BlobUrlHasLoginButton),
                          field(&S::BlobUrlBrandImpersonation)}}},
                       {Tier::High,
                        {"[SCORE] blob_url_login_high detected (password=%v, login_btn=%v)",
                         {field(&S::BlobUrlHasPassword), field(&S::BlobUrlHasLoginButton)}}},
                       {Tier::Medium,
                        {"[SCORE] blob_url_login_medium detected (password=%v)",
                         {field(&S::BlobUrlHasPassword)}}}}},
      Family{.stem = "credential_exfil_fetch",
             .triggers = {&S::HasCredentialExfilFetch},
             .confidence = &S::CredentialExfilFetchConfidence,
             .way = Way::MediumCatchAll,
             .lines = {{Tier::Critical,
                        {"[SCORE] credential_exfil_fetch_critical detected on %s (cross_origin=%v, "
                         "suspicious_endpoint=%v)",
                         {kHost, field(&S::CredentialExfilFetchCrossOrigin),
                          field(&S::CredentialExfilFetchSuspiciousEndpt)}}},
                       {Tier::High,
                        {"[SCORE] credential_exfil_fetch_high detected on %s (cross_origin=%v)",
                         {kHost, field(&S::CredentialExfilFetchCrossOrigin)}}}}},
  };
  // The reference stays valid for the program's lifetime because rows is static.
  return rows;
}

// Built once, like the credential table, and walked by runRows in declaration order.
const std::vector<Row>& impersonationRows() {
  // Only the Okta family carries a hook, oktaOfficialTenant, which recognises a genuine tenant.
  // The amazon_midway family lists two Low suppressions, CMS first-party before the grace window,
  // so for a CMS page the CMS tag is the one recorded. The meta_facebook family tests grace before
  // social brand at Medium. localhost_probing logs the number of entries in LocalhostUniquePorts
  // through entries(), and the LinkedIn lines log LinkedInWeight in place of an indicator count.
  static const std::vector<Row> rows = {
      Family{
          .stem = "apple_brand_impersonation",
          .triggers = {&S::HasAppleBrandImpersonation},
          .confidence = &S::AppleBrandConfidence,
          .way = Way::TwoTiers,
          .lines = {{Tier::High, indicators("[SCORE] apple_brand_impersonation_high detected on %s "
                                            "(indicators=%d)",
                                            &S::AppleBrandIndicatorCount)},
                    {Tier::Medium,
                     indicators("[SCORE] apple_brand_impersonation_medium detected on %s "
                                "(indicators=%d)",
                                &S::AppleBrandIndicatorCount)}}},
      Family{
          .stem = "okta_brand_impersonation",
          .triggers = {&S::HasOktaBrandImpersonation},
          .confidence = &S::OktaBrandConfidence,
          .way = Way::ThreeTiers,
          .lines = {{Tier::High, indicators("[SCORE] okta_brand_impersonation_high detected on %s "
                                            "(indicators=%d)",
                                            &S::OktaBrandIndicatorCount)},
                    {Tier::Medium,
                     indicators("[SCORE] okta_brand_impersonation_medium detected on %s "
                                "(indicators=%d)",
                                &S::OktaBrandIndicatorCount)},
                    {Tier::Low, indicators("[SCORE] okta_brand_impersonation_low detected on %s "
                                           "(indicators=%d)",
                                           &S::OktaBrandIndicatorCount)}},
          .hook = oktaOfficialTenant},
      Family{
          .stem = "localhost_probing",
          .triggers = {&S::HasLocalhostProbing},
          .confidence = &S::LocalhostProbingConfidence,
          .way = Way::ThreeTiers,
          .lines = {{Tier::High,
                     {"[SCORE] localhost_probing_high detected on %s (ports=%d, type=%s)",
                      {kHost, entries(&S::LocalhostUniquePorts), field(&S::LocalhostProbeType)}}},
                    {Tier::Medium,
                     {"[SCORE] localhost_probing_medium detected on %s (ports=%d, type=%s)",
                      {kHost, entries(&S::LocalhostUniquePorts), field(&S::LocalhostProbeType)}}},
                    {Tier::Low,
                     {"[SCORE] localhost_probing_low detected on %s (ports=%d, type=%s)",
                      {kHost, entries(&S::LocalhostUniquePorts), field(&S::LocalhostProbeType)}}}}},
      Family{
          .stem = "amazon_midway_impersonation",
          .triggers = {&S::HasAmazonMidwayImpersonation},
          .confidence = &S::AmazonMidwayConfidence,
          .way = Way::ThreeTiers,
          .lines = {{Tier::High,
                     indicators("[SCORE] amazon_midway_impersonation_high detected on %s "
                                "(indicators=%d)",
                                &S::AmazonMidwayIndicatorCount)},
                    {Tier::Medium,
                     indicators("[SCORE] amazon_midway_impersonation_medium detected on %s "
                                "(indicators=%d)",
                                &S::AmazonMidwayIndicatorCount)},
                    {Tier::Low, indicators("[SCORE] amazon_midway_impersonation_low detected on %s "
                                           "(indicators=%d)",
                                           &S::AmazonMidwayIndicatorCount)}},
          .suppressions = {{Tier::Low,
                            byCmsGrace,
                            "amazon_midway_impersonation_low",
                            "amazon_midway_impersonation_low_suppressed_cms",
                            {"[SCORE] amazon_midway_impersonation_low suppressed (CMS first-party) "
                             "on %s: platform=%s",
                             {kHost, field(&S::CmsPlatform)}}},
                           {Tier::Low,
                            byGrace,
                            "amazon_midway_impersonation_low",
                            "amazon_midway_impersonation_low_suppressed_grace",
                            {"[SCORE] amazon_midway_impersonation_low suppressed by grace window "
                             "on %s",
                             {kHost}}}}},
      Family{
          .stem = "meta_facebook_impersonation",
          .triggers = {&S::HasMetaFacebookImpersonation},
          .confidence = &S::MetaFacebookConfidence,
          .way = Way::TwoTiers,
          .lines = {{Tier::High,
                     indicators("[SCORE] meta_facebook_impersonation_high detected on %s "
                                "(indicators=%d)",
                                &S::MetaFacebookIndicatorCount)},
                    {Tier::Medium,
                     indicators("[SCORE] meta_facebook_impersonation_medium detected on %s "
                                "(indicators=%d)",
                                &S::MetaFacebookIndicatorCount)}},
          .suppressions = {{Tier::Medium, byGrace, "meta_facebook_impersonation_medium",
                            "meta_facebook_impersonation_medium_suppressed_grace",
                            indicators(
                                "[GRACE] Suppressing meta_facebook_impersonation_medium on %s "
                                "(indicators=%d)",
                                &S::MetaFacebookIndicatorCount)},
                           {Tier::Medium, metaSocialBrand, "",
                            "meta_facebook_impersonation_medium_suppressed_social",
                            indicators("[GRACE] Suppressing meta_facebook_impersonation_medium due "
                                       "to social_brand on %s (indicators=%d)",
                                       &S::MetaFacebookIndicatorCount)}}},
      Family{
          .stem = "google_gmail_impersonation",
          .triggers = {&S::HasGoogleGmailImpersonation},
          .confidence = &S::GoogleGmailConfidence,
          .way = Way::TwoTiers,
          .lines = {{Tier::High,
                     indicators("[SCORE] google_gmail_impersonation_high detected on %s "
                                "(indicators=%d)",
                                &S::GoogleGmailIndicatorCount)},
                    {Tier::Medium,
                     indicators("[SCORE] google_gmail_impersonation_medium detected on %s "
                                "(indicators=%d)",
                                &S::GoogleGmailIndicatorCount)}},
          .suppressions = {{Tier::Medium, byGrace, "google_gmail_impersonation_medium",
                            "google_gmail_impersonation_medium_suppressed_grace",
                            indicators("[GRACE] Suppressing google_gmail_impersonation_medium on "
                                       "%s (indicators=%d)",
                                       &S::GoogleGmailIndicatorCount)}}},
      // LinkedInWeight is only logged; the weight added is the policy's.
      Family{.stem = "linkedin_brand_impersonation",
             .triggers = {&S::HasLinkedInImpersonation},
             .confidence = &S::LinkedInConfidence,
             .way = Way::TwoTiers,
             .lines = {{Tier::High,
                        {"[SCORE] linkedin_brand_impersonation_high detected on %s: weight=%d, "
                         "session_fields=%v, li_icon=%v, svg=%v, fake_recaptcha=%v, fake_gsi=%v",
                         {kHost, field(&S::LinkedInWeight), field(&S::LinkedInHasSessionFields),
                          field(&S::LinkedInHasLiIcon), field(&S::LinkedInHasLinkedInSvg),
                          field(&S::LinkedInHasFakeRecaptcha), field(&S::LinkedInHasFakeGsi)}}},
                       {Tier::Medium,
                        indicators("[SCORE] linkedin_brand_impersonation_medium detected on %s "
                                   "(weight=%d)",
                                   &S::LinkedInWeight)}},
             .suppressions = {{Tier::Medium, byGrace, "linkedin_brand_impersonation_medium",
                               "linkedin_brand_impersonation_medium_suppressed_grace",
                               indicators("[GRACE] Suppressing linkedin_brand_impersonation_medium "
                                          "on %s (weight=%d)",
                                          &S::LinkedInWeight)}}},
      Family{
          .stem = "ms_ests_impersonation",
          .triggers = {&S::HasMsEstsImpersonation},
          .confidence = &S::MsEstsConfidence,
          .way = Way::ThreeTiers,
          .lines = {{Tier::High,
                     {"[SCORE] ms_ests_impersonation_high detected on %s (indicators=%d, "
                      "strings=%v, passport=%v, urls=%v, internal=%v)",
                      {kHost, field(&S::MsEstsIndicatorCount), field(&S::MsEstsHasStrings),
                       field(&S::MsEstsHasPassportErrors), field(&S::MsEstsHasModifiedUrls),
                       field(&S::MsEstsHasInternalConstants)}}},
                    {Tier::Medium,
                     {"[SCORE] ms_ests_impersonation_medium detected on %s (indicators=%d, "
                      "strings=%v, passport=%v)",
                      {kHost, field(&S::MsEstsIndicatorCount), field(&S::MsEstsHasStrings),
                       field(&S::MsEstsHasPassportErrors)}}},
                    {Tier::Low,
                     indicators("[SCORE] ms_ests_impersonation_low detected on %s (indicators=%d)",
                                &S::MsEstsIndicatorCount)}}},
      Family{
          .stem = "deceptive_title",
          .triggers = {&S::HasDeceptiveTitle},
          .confidence = &S::DeceptiveTitleConfidence,
          .way = Way::ThreeTiers,
          .lines = {{Tier::High,
                     {"[SCORE] deceptive_title_high detected on %s (type=%s, has_login=%v)",
                      {kHost, field(&S::DeceptiveTitleType), field(&S::DeceptiveTitleHasLogin)}}},
                    {Tier::Medium,
                     {"[SCORE] deceptive_title_medium detected on %s (type=%s, has_login=%v)",
                      {kHost, field(&S::DeceptiveTitleType), field(&S::DeceptiveTitleHasLogin)}}},
                    {Tier::Low,
                     {"[SCORE] deceptive_title_low detected on %s (type=%s, has_login=%v)",
                      {kHost, field(&S::DeceptiveTitleType), field(&S::DeceptiveTitleHasLogin)}}}}},
  };
  // Returned by reference to the static table, which lives for the rest of the program.
  return rows;
}

}  // namespace

// Runs the credential-exfiltration and attack-technique families first, then the brand
// impersonation and local-probing families. Each table is walked row by row in its declared order.
void stageThreatFamilies(ScoreContext& c) {
  // Any tags these rows add are present before the impersonation rows run.
  runRows(c, credentialAndAttackRows());
  runRows(c, impersonationRows());
}

}  // namespace scoring
