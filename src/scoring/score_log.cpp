#include "scoring/score_log.h"

#include <cmath>
#include <map>

#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "records/page_signal_access.h"
#include "scoring/frame.h"
#include "scoring/redact.h"

namespace scoring {

namespace {

using Alt = std::vector<std::string_view>;

const std::vector<DetectorRow>& rows() {
  static const std::vector<DetectorRow> kRows = {
      {{{"InlineB64Count"}}, {{"inline_b64_count", "InlineB64Count"}}},
      {{{"InlineB64MaxLen"}}, {{"inline_b64_max_len", "InlineB64MaxLen"}}},
      {{{"ScriptObfuscation"}}, {{"script_obfuscation", ""}}},
      {{{"FormlessCredentialHarvest"}},
       {{"formless_credential_harvest", ""}, {"form_count", "FormCount"}}},
      {{{"HasSuspiciousExternalScript"}},
       {{"suspicious_external_script", ""}, {"suspicious_script_count", "SuspiciousScriptCount"}}},
      {{{"HasMsAssetMismatch"}}, {{"ms_asset_mismatch", ""}, {"ms_asset_count", "MsAssetCount"}}},
      {{{"HasMsCssAsset"}}, {{"ms_css_asset", ""}}},
      {{{"HasMsTitleImpersonation"}},
       {{"ms_title_impersonation", ""}, {"ms_title_pattern", "MsTitlePattern"}}},
      {{{"HasMsLogoCss"}}, {{"ms_logo_css", ""}, {"ms_color_count", "MsColorCount"}}},
      {{{"OtpPlaceholderHits"}}, {{"otp_placeholder_hits", "OtpPlaceholderHits"}}},
      {{{"OtpPlaceholderHitsHidden"}},
       {{"otp_placeholder_hits_hidden", "OtpPlaceholderHitsHidden"}}},
      {{{"HasPaymentFormFields"}},
       {{"has_payment_form_fields", ""}, {"payment_field_total", "PaymentFieldTotal"}}},
      {{{"MsInTitle"}}, {{"ms_in_title", ""}}},
      {{{"HasObfuscatedFieldNames"}},
       {{"obfuscated_field_names", ""}, {"obfuscated_field_count", "ObfuscatedFieldCount"}}},
      {{{"HasSuspiciousExfil"}},
       {{"suspicious_exfil", ""}, {"suspicious_exfil_count", "SuspiciousExfilCount"}}},
      {{{"HasSuspiciousExfil", "HighConfidenceExfilCount"}},
       {{"high_confidence_exfil_count", "HighConfidenceExfilCount"}}},
      {{{"IsMultiBrandPhishing"}},
       {{"multi_brand_phishing", ""},
        {"multi_brand_count", "MultiBrandCount"},
        {"multi_brand_list", "MultiBrandList"}}},
      {{{"HasPhishingKitDom"}},
       {{"phishing_kit_dom", ""},
        {"kit_id_hits", "KitIdHits"},
        {"kit_class_hits", "KitClassHits"},
        {"kit_js_hits", "KitJsHits"}}},
      {{{"HasTextObfuscation"}},
       {{"text_obfuscation", ""}, {"empty_tag_breaks", "EmptyTagBreaks"}}},
      {{{"HasMfaImpersonation"}},
       {{"mfa_impersonation", ""},
        {"mfa_phrase_hits", "MfaPhraseHits"},
        {"mfa_image_hits", "MfaImageHits"}}},
      {{{"HasMfaImpersonation", "OtpPlaceholderHits"}},
       {{"mfa_otp_placeholder_hits", "OtpPlaceholderHits"}}},
      {{{"HasHiddenLoginFlow"}},
       {{"hidden_login_flow", ""},
        {"hidden_password_sections", "HiddenPasswordSections"},
        {"total_hidden_sections", "TotalHiddenSections"}}},
      {{{"HasCredentialExfil"}},
       {{"credential_exfil", ""}, {"credential_exfil_confidence", "CredentialExfilConfidence"}}},
      {{{"HasCredentialExfil", "CredentialExfilFormHijack"}},
       {{"credential_exfil_form_hijack", ""}}},
      {{{"HasCredentialExfil", "CredentialExfilKeylogger"}}, {{"credential_exfil_keylogger", ""}}},
      {{{"HasCredentialExfil", "CredentialExfilFormjacking"}},
       {{"credential_exfil_formjacking", ""}}},
      {{{"HasCredentialExfil", "CredentialExfilHiddenIframe"}},
       {{"credential_exfil_hidden_iframe", ""}}},
      {{{"HasTechSupportScam"}},
       {{"tech_support_scam", ""},
        {"tech_support_confidence", "TechSupportConfidence"},
        {"tech_support_fullscreen", "TechSupportFullscreen"},
        {"tech_support_phone", "TechSupportPhone"},
        {"tech_support_audio", "TechSupportAudio"}}},
      {{{"HasCryptojacking"}},
       {{"cryptojacking", ""},
        {"crypto_confidence", "CryptoConfidence"},
        {"crypto_miner_host", "CryptoMinerHost"},
        {"crypto_wasm_miner", "CryptoWasmMiner"},
        {"crypto_worker_miner", "CryptoWorkerMiner"}}},
      {{{"HasClipboardHijackRisk"}},
       {{"clipboard_hijack", ""},
        {"clipboard_confidence", "ClipboardConfidence"},
        {"clipboard_crypto_swap", "ClipboardCryptoSwap"}}},
      {{{"HasDataUrlRisk"}},
       {{"data_url_risk", ""},
        {"data_url_confidence", "DataUrlConfidence"},
        {"data_url_links", "DataUrlLinks"},
        {"data_url_iframes", "DataUrlIframes"}}},
      {{{"HasBlobUrlRisk"}},
       {{"blob_url_risk", ""},
        {"blob_url_confidence", "BlobUrlConfidence"},
        {"blob_url_suspicious_links", "BlobUrlSuspiciousLinks"}}},
      {{{"HasJavascriptUrlRisk"}},
       {{"javascript_url_risk", ""},
        {"js_url_max_severity", "JsUrlMaxSeverity"},
        {"js_url_links_suspicious", "JsUrlLinksSuspicious"}}},
      {{{"HasAiTMToolkitUrl"}},
       {{"aitm_toolkit_url", ""},
        {"aitm_toolkit_confidence", "AiTMToolkitConfidence"},
        {"aitm_toolkit_patterns", "AiTMToolkitPatterns"},
        {"aitm_toolkit_url_snippet", "AiTMToolkitUrlSnippet"}}},
      {{{"HasBitmAttack"}},
       {{"bitm_attack", ""},
        {"bitm_confidence", "BitmConfidence"},
        {"bitm_weight", "BitmWeight"},
        {"bitm_indicators", "BitmIndicators"},
        {"bitm_has_novnc", "BitmHasNovnc"},
        {"bitm_has_guacamole", "BitmHasGuacamole"},
        {"bitm_canvas_max_area_pct", "BitmCanvasMaxAreaPct"}}},
      {{{"HasCrossOriginCredRedirect"}},
       {{"cross_origin_cred_redirect", ""},
        {"cred_redirect_confidence", "CredRedirectConfidence"},
        {"cred_redirect_weight", "CredRedirectWeight"},
        {"cred_redirect_domain", "CredRedirectDomain"},
        {"cred_redirect_has_cred_param", "CredRedirectHasCredParam"},
        {"cred_redirect_has_brand_svg", "CredRedirectHasBrandSvg"}}},
      {{{"HasInvisibleUnicodeObfuscation"}},
       {{"invisible_unicode_obfuscation", ""},
        {"invis_unicode_confidence", "InvisUnicodeConfidence"},
        {"invis_unicode_weight", "InvisUnicodeWeight"},
        {"invis_unicode_max_hangul_run", "InvisUnicodeMaxHangulRun"},
        {"invis_unicode_hangul_count", "InvisUnicodeHangulCount"},
        {"invis_unicode_has_proxy_trap", "InvisUnicodeHasProxyTrap"},
        {"invis_unicode_has_b64_hangul", "InvisUnicodeHasB64Hangul"}}},
      {{{"HasLinkedInImpersonation"}},
       {{"linkedin_impersonation", ""},
        {"linkedin_confidence", "LinkedInConfidence"},
        {"linkedin_weight", "LinkedInWeight"},
        {"linkedin_has_session_fields", "LinkedInHasSessionFields"},
        {"linkedin_has_li_icon", "LinkedInHasLiIcon"},
        {"linkedin_has_fake_recaptcha", "LinkedInHasFakeRecaptcha"}}},
      {{{"HasCajipayGateway"}, {"HasCloudkeeperIframe"}, {"HasCJIframeListener"}},
       {{"cajipay_payment_fraud", ""},
        {"cajipay_gateway", "HasCajipayGateway"},
        {"cajipay_indicator_count", "CajipayIndicatorCount"},
        {"cloudkeeper_iframe", "HasCloudkeeperIframe"},
        {"cloudkeeper_domain", "CloudkeeperIframeDomain"},
        {"cj_iframe_listener", "HasCJIframeListener"},
        {"chinese_dev_comments", "HasChineseDevComments"},
        {"xo_iframe_parent_redirect", "HasXOIframeParentRedirect"},
        {"github_payment_icons", "HasGithubPaymentIcons"},
        {"woocommerce_checkout", "IsWoocommerceCheckout"},
        {"known_payment_processor", "HasKnownPaymentProcessor"},
        {"platform_mismatch", "HasPlatformMismatch"},
        {"hidden_urgency_content", "HasHiddenUrgencyContent"}}},
      {{{"HasDeviceCodePhishing"}},
       {{"device_auth_link", "HasDeviceAuthLink"},
        {"device_auth_link_target", "DeviceAuthLinkTarget"},
        {"clipboard_code_injection", "HasClipboardCodeInjection"},
        {"device_api_polling", "HasDeviceApiPolling"},
        {"device_api_polling_count", "DeviceApiPollingCount"},
        {"device_code_display", "HasDeviceCodeDisplay"},
        {"device_code_value", "DeviceCodeValue"},
        {"cross_brand_lure", "HasCrossBrandLure"},
        {"lure_brand", "LureBrand"},
        {"device_code_confidence", "DeviceCodePhishingConfidence"}}},
      {{{"HasGovImpersonation"}},
       {{"gov_impersonation", ""},
        {"gov_impersonation_confidence", "GovImpersonationConfidence"},
        {"gov_impersonation_weight", "GovImpersonationWeight"},
        {"gov_matched_agency", "GovMatchedAgency"},
        {"gov_has_kit_fingerprint", "GovHasKitFingerprint"},
        {"gov_kit_sailors_span", "GovKitSailorsSpan"},
        {"gov_kit_fake_auth_meta", "GovKitFakeAuthMeta"},
        {"gov_kit_hex_keywords", "GovKitHexKeywords"},
        {"gov_has_brand_text", "GovHasBrandText"},
        {"gov_brand_phrase_count", "GovBrandPhraseCount"},
        {"gov_has_seal_logo", "GovHasSealLogo"},
        {"gov_has_cms_clone", "GovHasCmsClone"},
        {"gov_has_trust_banner", "GovHasTrustBanner"},
        {"gov_has_payment_urgency", "GovHasPaymentUrgency"}}},
      {{{"HasMalvertisingTssFunnel"}},
       {{"malvertising_tss_funnel", ""},
        {"malvertising_tss_funnel_confidence", "MalvertisingTssFunnelConfidence"},
        {"malvertising_tss_funnel_weight", "MalvertisingTssFunnelWeight"},
        {"mtf_matched_brand", "MtfMatchedBrand"},
        {"mtf_jsonp_phone_fetch", "MtfJsonpPhoneFetch"},
        {"mtf_fake_security_alert", "MtfFakeSecurityAlert"},
        {"mtf_unload_trap", "MtfUnloadTrap"},
        {"mtf_affiliate_funnel_params", "MtfAffiliateFunnelParams"}}},
  };
  return kRows;
}

// A field is set when it is a true flag or a count above 0.
bool fieldSet(const records::PageSignals& s, std::string_view name) {
  if (const bool* b = records::pageSignalMember<bool>(s, name)) return *b;
  if (const int64_t* n = records::pageSignalMember<int64_t>(s, name)) return *n > 0;
  return false;
}

bool rowHolds(const records::PageSignals& s, const DetectorRow& row) {
  for (const Alt& alt : row.when) {
    bool all = true;
    for (auto f : alt) all = all && fieldSet(s, f);
    if (all) return true;
  }
  return false;
}

base::json::Value tagArray(const std::vector<std::string>& tags) {
  base::json::Value::Array a;
  a.reserve(tags.size());
  for (const auto& t : tags) a.emplace_back(t);
  return base::json::Value(std::move(a));
}

}  // namespace

std::span<const DetectorRow> detectorRows() { return rows(); }

std::string scoreLogLine(const ScoreContext& c, const std::vector<std::string>& tags) {
  const std::string url = redactURL(c.trimmed);
  if (!std::isfinite(c.pPhish)) {
    return base::format("[%s] host=%s etld1=%s heur=%d p=%.3f final=%d tags=%v url=%s", c.decision,
                        c.host, c.etld1, c.heur, c.pPhish, c.final, tags, url);
  }
  std::map<std::string, base::json::Value> entry;
  entry["level"] = c.decision;
  entry["decision"] = c.decision;
  entry["host"] = c.host;
  entry["etld1"] = c.etld1;
  entry["url"] = url;
  entry["final"] = base::json::Value::number(c.final);
  entry["heur"] = base::json::Value::number(c.heur);
  entry["p"] = base::json::Value::number(c.pPhish);
  entry["tags"] = tagArray(tags);
  if (const records::PageSignals* s = c.report()) {
    for (const DetectorRow& row : rows()) {
      if (!rowHolds(*s, row)) continue;
      for (const DetectorKey& k : row.keys) {
        entry[std::string(k.key)] =
            k.field.empty() ? base::json::Value(true) : records::pageSignalValue(*s, k.field);
      }
    }
  }
  base::json::Value::Object obj;
  obj.reserve(entry.size());
  for (auto& [k, v] : entry) obj.emplace_back(k, std::move(v));
  return base::json::write(base::json::Value(std::move(obj)));
}

void writeScoreLog(const ScoreContext& c, const std::vector<std::string>& tags) {
  base::log::print(scoreLogLine(c, tags));
}

}  // namespace scoring
