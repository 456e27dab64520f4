// The policy the scoring benchmarks score with: the classifier on, the
// shipped thresholds, and a weight for every tag the page families weigh
// (the tiered families at each of their tiers), so that each stage takes its
// weighed road and writes its lines.
#pragma once

#include <cstdint>
#include <string>

#include "records/policy.h"

namespace scorebench {

// Every weighed tag of the page families.
inline const char* const kWeighed[] = {"formless_credential_harvest",
                                       "suspicious_external_script",
                                       "ms_asset_off_ms_domain",
                                       "ms_css_asset_mismatch",
                                       "ms_title_impersonation",
                                       "ms_logo_css_recreation",
                                       "ms_otp_phishing_high",
                                       "ms_otp_phishing_medium",
                                       "obfuscated_field_names",
                                       "suspicious_exfil_endpoint",
                                       "multi_brand_phishing_kit",
                                       "phishing_kit_dom_pattern",
                                       "text_obfuscation",
                                       "mfa_impersonation",
                                       "hidden_login_flow",
                                       "github_phish_script",
                                       "browser_in_browser",
                                       "credential_exfil_form_hijack",
                                       "credential_exfil_keylogger",
                                       "credential_exfil_formjacking",
                                       "credential_exfil_hidden_iframe",
                                       "clipboard_crypto_swap",
                                       "cajipay_payment_fraud_high",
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
                                       "device_code_cross_brand_lure",
                                       "device_code_copy_paste_instructions",
                                       "device_code_no_credential_inputs",
                                       "device_code_phishing_structural",
                                       "ms_user_code_off_ms_domain",
                                       "device_code_copy_affordance",
                                       "gov_kit_sailors_span",
                                       "gov_trust_banner_clone",
                                       "long_url",
                                       "script_ext",
                                       "oauth_off_idp"};
// Stems only: benchPolicy appends each of the four tier suffixes, so these 31 stems become 124
// penalty keys, beside the 45 plain tags of kWeighed.
inline const char* const kTiered[] = {"tech_support_scam",
                                      "cryptojacking",
                                      "clipboard_hijack",
                                      "data_url_smuggling",
                                      "blob_url_smuggling",
                                      "javascript_url",
                                      "clickfix_attack",
                                      "blob_url_login",
                                      "credential_exfil_fetch",
                                      "apple_brand_impersonation",
                                      "okta_brand_impersonation",
                                      "localhost_probing",
                                      "amazon_midway_impersonation",
                                      "meta_facebook_impersonation",
                                      "google_gmail_impersonation",
                                      "linkedin_brand_impersonation",
                                      "ms_ests_impersonation",
                                      "deceptive_title",
                                      "random_hex_subdomain",
                                      "multi_hex_infra",
                                      "sso_path_impersonation",
                                      "devtools_viewport_evasion",
                                      "spa_phishing_kit",
                                      "aitm_toolkit_url",
                                      "bitm_attack",
                                      "client_captcha_gate",
                                      "document_lure_gate",
                                      "invisible_unicode_obfuscation",
                                      "device_code_phishing",
                                      "gov_impersonation",
                                      "malvertising_tss_funnel"};

// Builds a new Policy on each call. route_bench scores with it when no --policy file is given and
// prints it under --policy-json, so a change here alters both the timed run and the printed
// policy.
inline records::Policy benchPolicy() {
  records::Policy p;
  p.ML.Enabled = true;
  p.ML.MLBoostMax = 40;
  p.ML.FailOpen = true;
  p.Thresholds.Warn = 40;
  p.Thresholds.Block = 70;
  // h is a reference into p, so every write below lands in the policy returned at the end.
  auto& h = p.Heuristics;
  h.LoginKeywords = {"login", "signin"};
  // long_url is also in kWeighed, so a long URL carries this weight and, separately, a page
  // penalty from the loop below.
  h.LongURLWeight = 5;
  h.LongURLMin = 40;
  // w is shared by both loops and never reset, so the tiered weights carry on from where the plain
  // tags stop instead of restarting.
  int64_t w = 3;
  // Each weight is w % 20 + 1, so it always lies in 1..20 and is never 0. The first tag gets 3 %
  // 20 + 1 = 4 and the 17th gets 19 % 20 + 1 = 20. The 18th wraps to 20 % 20 + 1 = 1.
  for (const char* t : kWeighed) h.PagePenalties[t] = w++ % 20 + 1;
  // After the 45 plain tags w is 48, so the first tiered key, tech_support_scam_critical, gets 48
  // % 20 + 1 = 9.
  for (const char* stem : kTiered) {
    // The suffix order decides which consecutive weights each tier takes; the first stem's four
    // tiers get 9, 10, 11 and 12.
    for (const char* tier : {"_critical", "_high", "_medium", "_low"}) {
      // The key is stem plus suffix, such as "cryptojacking_high". operator[] overwrites, so a key
      // named in both lists would keep its later, tiered weight. The last key is set at w = 171,
      // which gives 12, and the map ends with 169 entries if no names collide.
      h.PagePenalties[std::string(stem) + tier] = w++ % 20 + 1;
    }
  }
  h.LegitEvidence.BrandMismatchMinLegitSignals = 5;
  return p;
}

}  // namespace scorebench
