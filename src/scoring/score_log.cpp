#include "scoring/score_log.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/format.h"
#include "base/json/write.h"
#include "base/log.h"
#include "net/url_redaction.h"
#include "records/page_signal_access.h"
#include "records/page_signal_table.h"
#include "scoring/frame.h"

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

// The rows resolved once against the field table: each condition to its
// member, each key to its quoted text and its source, and every key the line
// may hold (the fixed ones and the rows') in ascending byte order, so the
// line is written in one pass with no intermediate document.

// The fixed keys, written from the context.
enum class Fixed : uint8_t { None, Decision, Etld1, Final, Heur, Host, Level, P, Tags, URL };

// One field of an alternative: a flag (true) or a count (above 0); neither
// (a field of another type or none) never holds.
struct Condition {
  bool records::PageSignals::*flag = nullptr;
  int64_t records::PageSignals::*count = nullptr;
};
using Alternative = std::vector<Condition>;

// Where a detector key takes its value from: true, a report field, or null
// (a field name the report does not have).
struct Source {
  size_t row;
  enum class Kind : uint8_t { True, Field, Null } kind;
  const records::PageSignalField* field;
};

struct PlannedKey {
  std::string key;
  std::string quoted;  // "key":
  Fixed fixed = Fixed::None;
  std::vector<Source> sources;  // in row order; the last that holds wins
  uint64_t rows = 0;            // the rows of the sources, a bit each
};

// The rows that hold on a request, a bit each.
constexpr size_t kMaxRows = 64;

struct Plan {
  std::vector<std::vector<Alternative>> when;  // per row
  std::vector<PlannedKey> keys;                // ascending byte order
};

Plan makePlan() {
  Plan plan;
  std::map<std::string, PlannedKey> keys;
  const std::pair<std::string_view, Fixed> fixed[] = {
      {"level", Fixed::Level}, {"decision", Fixed::Decision},
      {"host", Fixed::Host},   {"etld1", Fixed::Etld1},
      {"url", Fixed::URL},     {"final", Fixed::Final},
      {"heur", Fixed::Heur},   {"p", Fixed::P},
      {"tags", Fixed::Tags}};
  for (const auto& [k, f] : fixed) keys[std::string(k)].fixed = f;
  const auto& all = rows();
  if (all.size() > kMaxRows) {
    std::fprintf(stderr, "score log: %zu detector rows, more than %zu\n", all.size(), kMaxRows);
    std::abort();
  }
  for (size_t r = 0; r < all.size(); ++r) {
    std::vector<Alternative>& when = plan.when.emplace_back();
    for (const Alt& alt : all[r].when) {
      Alternative& a = when.emplace_back();
      for (std::string_view name : alt) {
        Condition cond;
        if (const records::PageSignalField* f = records::findPageSignalField(name)) {
          if (const auto* m = std::get_if<bool records::PageSignals::*>(&f->member)) {
            cond.flag = *m;
          } else if (const auto* n = std::get_if<int64_t records::PageSignals::*>(&f->member)) {
            cond.count = *n;
          }
        }
        a.push_back(cond);
      }
    }
    for (const DetectorKey& k : all[r].keys) {
      Source src{r, Source::Kind::True, nullptr};
      if (!k.field.empty()) {
        src.field = records::findPageSignalField(k.field);
        src.kind = src.field != nullptr ? Source::Kind::Field : Source::Kind::Null;
      }
      PlannedKey& planned = keys[std::string(k.key)];
      planned.sources.push_back(src);
      planned.rows |= uint64_t{1} << r;
    }
  }
  for (auto& [k, planned] : keys) {
    planned.key = k;
    base::json::appendQuoted(planned.quoted, k);
    planned.quoted += ':';
    plan.keys.push_back(std::move(planned));
  }
  return plan;
}

const Plan& plan() {
  static const Plan kPlan = makePlan();
  return kPlan;
}

// ScriptObfuscation reads as set when the script-obfuscation stage set it on
// the request.
bool flagSet(const ScoreContext& c, const records::PageSignals& s,
             bool records::PageSignals::*flag) {
  if (s.*flag) return true;
  return flag == &records::PageSignals::ScriptObfuscation && c.scriptObfuscation;
}

bool conditionHolds(const ScoreContext& c, const records::PageSignals& s, const Condition& k) {
  if (k.flag != nullptr) return flagSet(c, s, k.flag);
  if (k.count != nullptr) return s.*k.count > 0;
  return false;
}

bool rowHolds(const ScoreContext& c, const records::PageSignals& s,
              const std::vector<Alternative>& when) {
  for (const Alternative& alt : when) {
    bool all = true;
    for (const Condition& k : alt) {
      if (!conditionHolds(c, s, k)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

void appendInt(std::string& out, int64_t n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// A float as the JSON encoder writes a number; null when it is not finite.
void appendNumber(std::string& out, double f) {
  if (!std::isfinite(f)) {
    out += "null";
    return;
  }
  (void)base::json::appendFloat(out, f);
}

// How much of its values a line writes. The first pass cuts each text
// longer than kTextLimit; a line still longer than the log's bound is
// written again with ever smaller limits on each text and each list, so
// that it stays one valid JSON text within the bound.
constexpr size_t kTextLimit = 8 * 1024;
constexpr size_t kLineLimit = base::log::kMaxLineBytes;
constexpr size_t kNoLimit = SIZE_MAX;

struct Limits {
  size_t text = kTextLimit;  // bytes of a text, before escaping
  size_t list = kNoLimit;    // bytes of a list's JSON text
  size_t lineStart = 0;      // where the line begins in its buffer
};

// A text, cut to lim.text bytes with the marker at its end.
void appendText(std::string& out, std::string_view s, const Limits& lim) {
  if (s.size() <= lim.text) {
    base::json::appendQuoted(out, s);
    return;
  }
  const size_t keep = base::logCutPoint(s, lim.text);
  std::string cut(s.substr(0, keep));
  base::appendCutMarker(cut, s.size() - keep);
  base::json::appendQuoted(out, cut);
}

// Whether a list has written all it may: its own limit, or the line's bound
// (then the line is written again with smaller limits).
bool listFull(const std::string& out, size_t listStart, const Limits& lim) {
  return out.size() - listStart > lim.list || out.size() - lim.lineStart > kLineLimit;
}

// A list of texts or integers; the elements past its limit become one text
// with the marker, which counts the bytes of those elements.
template <class T>
void appendList(std::string& out, const std::vector<T>& list, const Limits& lim) {
  const size_t listStart = out.size();
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (listFull(out, listStart, lim)) {
      size_t rest = 0;
      for (size_t j = i; j < list.size(); ++j) {
        if constexpr (!std::is_same_v<T, int64_t>) {
          rest += list[j].size();
        } else {
          rest += std::to_string(list[j]).size();
        }
      }
      std::string marker;
      base::appendCutMarker(marker, rest);
      if (i > 0) out += ',';
      base::json::appendQuoted(out, marker);
      break;
    }
    if (i > 0) out += ',';
    if constexpr (!std::is_same_v<T, int64_t>) {
      appendText(out, list[i], lim);
    } else {
      appendInt(out, list[i]);
    }
  }
  out += ']';
}

// The report's URLs among the detector keys: redacted as "url" is.
bool holdsURL(records::TextView records::PageSignals::*m) {
  return m == &records::PageSignals::AiTMToolkitUrlSnippet ||
         m == &records::PageSignals::DeviceAuthLinkTarget;
}

void appendField(std::string& out, const ScoreContext& c, const records::PageSignals& s,
                 const records::PageSignalField& f, const Limits& lim) {
  std::visit(
      [&](auto m) {
        using T = std::remove_cvref_t<decltype(s.*m)>;
        if constexpr (std::is_same_v<T, bool>) {
          out += flagSet(c, s, m) ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          appendInt(out, s.*m);
        } else if constexpr (std::is_same_v<T, double>) {
          appendNumber(out, s.*m);
        } else if constexpr (std::is_same_v<T, records::TextView>) {
          if (holdsURL(m)) {
            appendText(out, net::redactURL(s.*m), lim);
          } else {
            appendText(out, s.*m, lim);
          }
        } else if constexpr (std::is_same_v<T, records::TextList> ||
                             std::is_same_v<T, records::IntList>) {
          const auto& list = s.*m;
          if (!list) {
            out += "null";  // no list, as against an empty one
            return;
          }
          appendList(out, *list, lim);
        } else {
          // Maps and records: rare in the line; the encoder writes them.
          out += base::json::write(records::pageSignalValue(s, f));
        }
      },
      f.member);
}

void appendFixed(std::string& out, const ScoreContext& c, const std::string& url,
                 const std::vector<std::string>& tags, Fixed f, const Limits& lim) {
  switch (f) {
    case Fixed::Level:
    case Fixed::Decision:
      appendText(out, c.decision, lim);
      return;
    case Fixed::Host:
      appendText(out, c.host, lim);
      return;
    case Fixed::Etld1:
      appendText(out, c.etld1, lim);
      return;
    case Fixed::URL:
      appendText(out, url, lim);
      return;
    case Fixed::Final:
      appendInt(out, c.final);
      return;
    case Fixed::Heur:
      appendInt(out, c.heur);
      return;
    case Fixed::P:
      appendNumber(out, c.pPhish);
      return;
    case Fixed::Tags:
      appendList(out, tags, lim);
      return;
    case Fixed::None:
      break;
  }
}

// The JSON object of the line, with the given limits.
void appendObject(std::string& out, const ScoreContext& c, const std::string& url,
                  const std::vector<std::string>& tags, uint64_t holds, const Limits& lim) {
  const Plan& p = plan();
  out += '{';
  bool first = true;
  for (const PlannedKey& k : p.keys) {
    const uint64_t live = k.rows & holds;
    if (live == 0 && k.fixed == Fixed::None) continue;
    const Source* from = nullptr;
    if (live != 0) {
      // The last row that holds, and its last source of the key.
      const size_t last = kMaxRows - 1 - static_cast<size_t>(std::countl_zero(live));
      for (const Source& src : k.sources) {
        if (src.row == last) from = &src;
      }
    }
    if (!first) out += ',';
    first = false;
    out += k.quoted;
    if (from == nullptr) {
      appendFixed(out, c, url, tags, k.fixed, lim);
    } else if (from->kind == Source::Kind::True) {
      out += "true";
    } else if (from->kind == Source::Kind::Null) {
      out += "null";
    } else {
      appendField(out, c, *c.report(), *from->field, lim);
    }
  }
  out += '}';
}

}  // namespace

std::span<const DetectorRow> detectorRows() { return rows(); }

void appendScoreLogLine(std::string& out, const ScoreContext& c,
                        const std::vector<std::string>& tags) {
  const std::string url = net::redactURL(c.trimmed);
  if (!std::isfinite(c.pPhish)) {
    base::appendFormat(out, "[%s] host=%s etld1=%s heur=%d p=%.3f final=%d tags=%v url=%s",
                       c.decision, c.host, c.etld1, c.heur, c.pPhish, c.final, tags, url);
    return;
  }
  const Plan& p = plan();
  uint64_t holds = 0;
  if (const records::PageSignals* s = c.report()) {
    for (size_t r = 0; r < p.when.size(); ++r) {
      if (rowHolds(c, *s, p.when[r])) holds |= uint64_t{1} << r;
    }
  }
  Limits lim;
  lim.lineStart = out.size();
  while (true) {
    appendObject(out, c, url, tags, holds, lim);
    // The log writes the line as it is: what its line escape writes as a
    // \u escape, JSON can carry as one too.
    base::escapeLogJSONText(out, lim.lineStart);
    if (out.size() - lim.lineStart <= kLineLimit || lim.text == 0) return;
    out.resize(lim.lineStart);
    lim.text /= 2;
    lim.list = lim.text;
  }
}

std::string scoreLogLine(const ScoreContext& c, const std::vector<std::string>& tags) {
  std::string out;
  appendScoreLogLine(out, c, tags);
  return out;
}

void writeScoreLog(const ScoreContext& c, const std::vector<std::string>& tags) {
  // One buffer per thread, reused from request to request.
  thread_local std::string line;
  line.clear();
  appendScoreLogLine(line, c, tags);
  if (std::isfinite(c.pPhish)) {
    // JSON text: its writer escaped every control byte already, and the
    // runes the log escapes are \u escapes; it fits the log's bound.
    base::log::print(base::TrustedText{line});
  } else {
    base::log::print(line);
  }
  if (line.capacity() > 64 * 1024) std::string().swap(line);
}

}  // namespace scoring
