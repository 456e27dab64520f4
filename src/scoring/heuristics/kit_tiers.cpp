// Tiered kit, infrastructure and evasion families: throw-away
// hexadecimal hosts, single-sign-on path look-alikes, developer-tools
// evasion, phishing kits, browser-in-the-middle, captcha gates, document lure
// gates and invisible Unicode.
#include "scoring/heuristics/kit_tiers.h"

#include <string>

#include "base/log.h"
#include "base/strings.h"
#include "scoring/heuristics/tiers.h"

namespace scoring {

namespace {

using namespace tiers;  // NOLINT: the tables read better without the prefix
using S = records::PageSignals;

// Browser-in-the-middle: a high finding without remote-desktop (VNC)
// infrastructure counts as medium, and such a finding on a page with a
// social brand is withheld.
bool bitmRule(ScoreContext& c, Tier& tier) {
  // Dereferences the page report without a check, so this hook needs a context that has a report.
  // The tier arrives by reference, and any change made here is the tier the caller goes on with.
  const S& s = *c.report();
  // A lowercased copy of the sent confidence, used only in the suppression log line below. It is
  // rewritten to "medium" after a downgrade, so that line reports the tier in force rather than
  // the value as sent.
  std::string confidence = base::toLower(s.BitmConfidence);
  // Any one of the three flags counts as remote-desktop infrastructure. With even one set, neither
  // branch below fires and the hook returns false with the tier untouched.
  const bool hasVncInfra = s.BitmHasNovnc || s.BitmHasGuacamole || s.BitmHasWebsocket;
  // Only High is lowered here; a Medium or Low finding without infrastructure keeps its tier.
  // Example: High with noVNC, Guacamole and websocket all false becomes Medium.
  if (tier == Tier::High && !hasVncInfra) {
    // The line records the three infrastructure flags (all false on this path), the largest canvas
    // area share and the indicator list, passed through listOrEmpty.
    base::log::printf(
        "[SCORE] bitm_attack confidence downgraded high->medium on %s: no VNC infrastructure "
        "(novnc=%v, guacamole=%v, ws=%v), canvas_pct=%d%%, indicators=%v",
        c.host, s.BitmHasNovnc, s.BitmHasGuacamole, s.BitmHasWebsocket, s.BitmCanvasMaxAreaPct,
        records::listOrEmpty(s.BitmIndicators));
    tier = Tier::Medium;
    confidence = "medium";
  }
  // This test runs after the downgrade and at any tier, so a High finding just lowered to Medium
  // can still be withheld. Example: High, no infrastructure, SocialBrandHits 1: the tier becomes
  // Medium, bitm_suppressed_social is added and the hook returns true.
  if (s.SocialBrandHits > 0 && !hasVncInfra) {
    // The marker tag is added before returning, so a withheld finding still leaves a trace in the
    // tags.
    c.addTag("bitm_suppressed_social");
    base::log::printf(
        "[SCORE] bitm_attack suppressed on %s - social_brand present without VNC infrastructure "
        "(confidence=%s, weight=%d, indicators=%v)",
        c.host, confidence, s.BitmWeight, records::listOrEmpty(s.BitmIndicators));
    // True is returned only on this path, the one logged as suppressed.
    return true;
  }
  // False leaves the family to go on with the tier as left above: unchanged, or Medium after a
  // downgrade.
  return false;
}

// Document lure gate: a cross-origin credential redirect counts only with a
// lure corroborator; a high one with only weak corroborators counts as low.
bool documentLureRule(ScoreContext& c, Tier& tier) {
  // Same precondition as bitmRule: the report is dereferenced without a check.
  const S& s = *c.report();
  // Strong corroborators are a credential parameter, an email gate or a lure heading; any one of
  // them keeps the sent tier whatever it is.
  const bool strong =
      s.CredRedirectHasCredParam || s.CredRedirectHasEmailGate || s.CredRedirectHasLureHeading;
  // Weak corroborators are an onsubmit handler or a brand SVG. They keep the finding from being
  // withheld but cannot hold it at High.
  const bool weak = s.CredRedirectHasOnsubmit || s.CredRedirectHasBrandSvg;
  // With no corroborator of either kind the finding is withheld at every tier. Unlike bitmRule no
  // tag is added here, only the log line.
  if (!strong && !weak) {
    base::log::printf(
        "[SCORE] document_lure_gate suppressed on %s - bare cross-origin JS redirect, no lure "
        "corroborators (cred_param/email_gate/lure_heading/onsubmit/brand_svg all false), "
        "redirect_domain=%s",
        c.host, s.CredRedirectDomain);
    return true;
  }
  // A High finding with only weak corroborators drops two steps to Low, not to Medium, while a
  // Medium one keeps its tier. Example: High with onsubmit true and all three strong flags false
  // becomes Low; the same flags at Medium stay Medium.
  if (!strong && tier == Tier::High) {
    base::log::printf(
        "[SCORE] document_lure_gate downgraded high->low on %s - only a weak corroborator "
        "(onsubmit=%v brand_svg=%v), no cred_param/email_gate/lure_heading",
        c.host, s.CredRedirectHasOnsubmit, s.CredRedirectHasBrandSvg);
    tier = Tier::Low;
  }
  // Reached with strong corroboration (tier unchanged) or weak-only corroboration (tier Low if it
  // was High, otherwise unchanged).
  return false;
}

// Built once on the first call as a function-local static and returned by reference, so every
// later call shares one table. Each Family names a stem, the page flags that trigger it, the
// confidence field read for its tier and per-tier log lines. Each line's argument list must match
// its printf placeholders in order: kHost for the first %s, then field or url readers for the
// rest.
const std::vector<Row>& kitInfraRows() {
  // Row order is the order the stage handles the families. TwoTiers families list only High and
  // Medium lines, ThreeTiers ones add Low. devtools_viewport_evasion has two trigger flags, no
  // lines and only a High suppression through byGrace; its withheld tag ends in
  // "_suppressed_grace", the suffix graceSuffix gives the Window kind. spa_phishing_kit withholds
  // only its Low tier that way, and bitm_attack and document_lure_gate attach the hooks above.
  static const std::vector<Row> rows = {
      Family{.stem = "random_hex_subdomain",
             .triggers = {&S::HasRandomHexSubdomain},
             .confidence = &S::RandomHexConfidence,
             .way = Way::TwoTiers,
             .lines = {{Tier::High,
                        {"[SCORE] random_hex_subdomain_high detected on %s (type=%s, entropy=%.2f)",
                         {kHost, field(&S::RandomHexPatternType), field(&S::RandomHexEntropy)}}},
                       {Tier::Medium,
                        {"[SCORE] random_hex_subdomain_medium detected on %s (type=%s, "
                         "entropy=%.2f)",
                         {kHost, field(&S::RandomHexPatternType), field(&S::RandomHexEntropy)}}}}},
      Family{.stem = "multi_hex_infra",
             .triggers = {&S::HasMultiHexInfra},
             .confidence = &S::MultiHexConfidence,
             .way = Way::TwoTiers,
             .lines = {{Tier::High,
                        {"[SCORE] multi_hex_infra_high detected on %s (page=%s, assets=%v, "
                         "etld1=%s)",
                         {kHost, field(&S::MultiHexPageSubdomain),
                          field(&S::MultiHexAssetSubdomains), field(&S::MultiHexSharedEtld1)}}},
                       {Tier::Medium,
                        {"[SCORE] multi_hex_infra_medium detected on %s (page=%s, assets=%v, "
                         "etld1=%s)",
                         {kHost, field(&S::MultiHexPageSubdomain),
                          field(&S::MultiHexAssetSubdomains), field(&S::MultiHexSharedEtld1)}}}}},
      Family{.stem = "sso_path_impersonation",
             .triggers = {&S::HasSSOPathImpersonation},
             .confidence = &S::SSOPathConfidence,
             .way = Way::TwoTiers,
             .lines = {{Tier::High,
                        {"[SCORE] sso_path_impersonation_high detected on %s (type=%s)",
                         {kHost, field(&S::SSOPathType)}}},
                       {Tier::Medium,
                        {"[SCORE] sso_path_impersonation_medium detected on %s (type=%s)",
                         {kHost, field(&S::SSOPathType)}}}}},
      Family{.stem = "devtools_viewport_evasion",
             .triggers = {&S::HasDevtoolsViewportEvasion, &S::DevtoolsHasViewportCheck},
             .confidence = &S::DevtoolsViewportConfidence,
             .way = Way::TwoTiers,
             .lines = {},
             .suppressions = {{Tier::High,
                               byGrace,
                               "devtools_viewport_evasion_high",
                               "devtools_viewport_evasion_high_suppressed_grace",
                               {"[GRACE] Suppressing devtools_viewport_evasion_high due to trusted "
                                "signals on %s",
                                {kHost}}}}},
      Family{
          .stem = "spa_phishing_kit",
          .triggers = {&S::HasSPAPhishingKit},
          .confidence = &S::SPAPhishingConfidence,
          .way = Way::ThreeTiers,
          .lines = {{Tier::High,
                     {"[SCORE] spa_phishing_kit_high detected on %s (indicators=%d, captcha=%v, "
                      "shell=%v, devtools=%v, title=%v)",
                      {kHost, field(&S::SPAPhishingIndicatorCount), field(&S::SPAHasCaptchaGate),
                       field(&S::SPAHasShell), field(&S::SPAHasDevtoolsEvasion),
                       field(&S::SPAHasDeceptiveTitle)}}},
                    {Tier::Medium,
                     {"[SCORE] spa_phishing_kit_medium detected on %s (indicators=%d, "
                      "captcha=%v, shell=%v)",
                      {kHost, field(&S::SPAPhishingIndicatorCount), field(&S::SPAHasCaptchaGate),
                       field(&S::SPAHasShell)}}},
                    {Tier::Low,
                     {"[SCORE] spa_phishing_kit_low detected on %s (indicators=%d)",
                      {kHost, field(&S::SPAPhishingIndicatorCount)}}}},
          .suppressions = {{Tier::Low,
                            byGrace,
                            "spa_phishing_kit_low",
                            "spa_phishing_kit_low_suppressed_grace",
                            {"[GRACE] Suppressing spa_phishing_kit_low due to trusted signals on "
                             "%s",
                             {kHost}}}}},
      Family{
          .stem = "aitm_toolkit_url",
          .triggers = {&S::HasAiTMToolkitUrl},
          .confidence = &S::AiTMToolkitConfidence,
          .way = Way::TwoTiers,
          .lines = {{Tier::High,
                     {"[SCORE] aitm_toolkit_url_high detected on %s: patterns=%v, url=%s",
                      {kHost, field(&S::AiTMToolkitPatterns), url(&S::AiTMToolkitUrlSnippet)}}},
                    {Tier::Medium,
                     {"[SCORE] aitm_toolkit_url_medium detected on %s: patterns=%v, url=%s",
                      {kHost, field(&S::AiTMToolkitPatterns), url(&S::AiTMToolkitUrlSnippet)}}}}},
      // BitmWeight is only logged; the weight added is the policy's.
      Family{.stem = "bitm_attack",
             .triggers = {&S::HasBitmAttack},
             .confidence = &S::BitmConfidence,
             .way = Way::ThreeTiers,
             .lines = {{Tier::High,
                        {"[SCORE] bitm_attack_high detected on %s: weight=%d, novnc=%v, "
                         "guacamole=%v, canvas=%v, ws=%v, keyboard=%v, indicators=%v",
                         {kHost, field(&S::BitmWeight), field(&S::BitmHasNovnc),
                          field(&S::BitmHasGuacamole), field(&S::BitmHasFullscreenCanvas),
                          field(&S::BitmHasWebsocket), field(&S::BitmHasKeyboardCapture),
                          field(&S::BitmIndicators)}}},
                       {Tier::Medium,
                        {"[SCORE] bitm_attack_medium detected on %s: weight=%d, canvas_pct=%d%%, "
                         "ws=%v, keyboard=%v, indicators=%v",
                         {kHost, field(&S::BitmWeight), field(&S::BitmCanvasMaxAreaPct),
                          field(&S::BitmHasWebsocket), field(&S::BitmHasKeyboardCapture),
                          field(&S::BitmIndicators)}}},
                       {Tier::Low,
                        {"[SCORE] bitm_attack_low detected on %s: weight=%d, canvas_count=%d, "
                         "indicators=%v",
                         {kHost, field(&S::BitmWeight), field(&S::BitmCanvasCount),
                          field(&S::BitmIndicators)}}}},
             .hook = bitmRule},
      Family{
          .stem = "client_captcha_gate",
          .triggers = {&S::HasClientSideCaptchaGate},
          .confidence = &S::CaptchaGateConfidence,
          .way = Way::ThreeTiers,
          .lines = {{Tier::High,
                     {"[SCORE] client_captcha_gate_high detected on %s (indicators=%d, "
                      "canvas=%v, client_validation=%v, obfuscated_submit=%v)",
                      {kHost, field(&S::CaptchaGateIndicatorCount), field(&S::CaptchaGateHasCanvas),
                       field(&S::CaptchaGateHasClientValidation),
                       field(&S::CaptchaGateHasObfuscatedSubmit)}}},
                    {Tier::Medium,
                     {"[SCORE] client_captcha_gate_medium detected on %s (indicators=%d, "
                      "canvas=%v, client_validation=%v)",
                      {kHost, field(&S::CaptchaGateIndicatorCount), field(&S::CaptchaGateHasCanvas),
                       field(&S::CaptchaGateHasClientValidation)}}},
                    {Tier::Low,
                     {"[SCORE] client_captcha_gate_low detected on %s (indicators=%d)",
                      {kHost, field(&S::CaptchaGateIndicatorCount)}}}}},
      // CredRedirectWeight is only logged; the weight added is the policy's.
      Family{
          .stem = "document_lure_gate",
          .triggers = {&S::HasCrossOriginCredRedirect},
          .confidence = &S::CredRedirectConfidence,
          .way = Way::ThreeTiers,
          .lines = {{Tier::High,
                     {"[SCORE] document_lure_gate_high detected on %s: weight=%d, "
                      "xo_redirect=%v, redirect_domain=%s, cred_param=%v, onsubmit=%v, "
                      "email_gate=%v, brand_svg=%v, lure_heading=%v",
                      {kHost, field(&S::CredRedirectWeight), field(&S::CredRedirectHasXORedirect),
                       field(&S::CredRedirectDomain), field(&S::CredRedirectHasCredParam),
                       field(&S::CredRedirectHasOnsubmit), field(&S::CredRedirectHasEmailGate),
                       field(&S::CredRedirectHasBrandSvg), field(&S::CredRedirectHasLureHeading)}}},
                    {Tier::Medium,
                     {"[SCORE] document_lure_gate_medium detected on %s: weight=%d, "
                      "xo_redirect=%v, redirect_domain=%s, onsubmit=%v",
                      {kHost, field(&S::CredRedirectWeight), field(&S::CredRedirectHasXORedirect),
                       field(&S::CredRedirectDomain), field(&S::CredRedirectHasOnsubmit)}}},
                    {Tier::Low,
                     {"[SCORE] document_lure_gate_low detected on %s: weight=%d",
                      {kHost, field(&S::CredRedirectWeight)}}}},
          .hook = documentLureRule},
      // InvisUnicodeWeight is only logged; the weight added is the policy's.
      Family{
          .stem = "invisible_unicode_obfuscation",
          .triggers = {&S::HasInvisibleUnicodeObfuscation},
          .confidence = &S::InvisUnicodeConfidence,
          .way = Way::ThreeTiers,
          .lines = {{Tier::High,
                     {"[SCORE] invisible_unicode_obfuscation_high detected on %s: weight=%d, "
                      "max_hangul_run=%d, hangul_chars=%d, proxy_trap=%v, b64_hangul=%v, "
                      "anti_debug=%v",
                      {kHost, field(&S::InvisUnicodeWeight), field(&S::InvisUnicodeMaxHangulRun),
                       field(&S::InvisUnicodeHangulCount), field(&S::InvisUnicodeHasProxyTrap),
                       field(&S::InvisUnicodeHasB64Hangul), field(&S::InvisUnicodeHasAntiDebug)}}},
                    {Tier::Medium,
                     {"[SCORE] invisible_unicode_obfuscation_medium detected on %s: weight=%d, "
                      "proxy_trap=%v, b64_hangul=%v",
                      {kHost, field(&S::InvisUnicodeWeight), field(&S::InvisUnicodeHasProxyTrap),
                       field(&S::InvisUnicodeHasB64Hangul)}}},
                    {Tier::Low,
                     {"[SCORE] invisible_unicode_obfuscation_low detected on %s: weight=%d",
                      {kHost, field(&S::InvisUnicodeWeight)}}}}},
  };
  // The reference stays valid for the rest of the program because the table is static.
  return rows;
}

}  // namespace

// Each call walks the whole kit table through runRows against this request's context, in table
// order.
void stageKitInfraTiers(ScoreContext& c) { runRows(c, kitInfraRows()); }

}  // namespace scoring
