#include "scoring/score_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <type_traits>
#include <variant>

#include "base/json/read.h"
#include "base/json/write.h"
#include "base/log.h"
#include "net/url_redaction.h"
#include "records/page_signal_access.h"
#include "records/page_signal_table.h"
#include "score_fixture.h"

namespace scoring {
namespace {

ScoreContext finished(const records::PageSignals* sig) {
  ScoreContext c = testing::contextWith(records::Policy{});
  c.trimmed = "https://a.example/x";
  c.host = "a.example";
  c.etld1 = "a.example";
  c.heur = 12;
  c.final = 34;
  c.pPhish = 0.25;
  c.decision = "ALLOW";
  if (sig != nullptr) c.ownReport(*sig);
  return c;
}

// The keys of a logged object, in the order written.
std::vector<std::string> keysOf(const std::string& line) {
  auto v = base::json::parse(line);
  EXPECT_TRUE(v.ok()) << line;
  std::vector<std::string> keys;
  if (v.ok()) {
    for (const auto& [k, _] : v->object()) keys.emplace_back(k);
  }
  return keys;
}

const base::json::Value* member(const std::string& line, std::string_view key,
                                base::json::Value& holder) {
  auto v = base::json::parse(line);
  if (!v.ok()) return nullptr;
  holder = std::move(*v);
  return holder.find(key);
}

TEST(ScoreLogTest, FixedKeysOnlyWithoutReport) {
  const ScoreContext c = finished(nullptr);
  const std::string line = scoreLogLine(c, {});
  EXPECT_EQ(
      line,
      R"({"decision":"ALLOW","etld1":"a.example","final":34,"heur":12,)"
      R"("host":"a.example","level":"ALLOW","p":0.25,"tags":[],"url":"https://a.example/x"})");
}

TEST(ScoreLogTest, EscapesAndRedaction) {
  ScoreContext c = finished(nullptr);
  c.trimmed = "https://u:secret@a.example/<x>?q=\"&token=abc&x=\xff";
  const std::string line = scoreLogLine(c, {"a<b", "c&d"});
  EXPECT_NE(line.find(R"("tags":["a\u003cb","c\u0026d"])"), std::string::npos) << line;
  EXPECT_NE(
      line.find(
          R"("url":"https://xxxxx@a.example/\u003cx\u003e?q=\"\u0026token=REDACTED\u0026x=\ufffd")"),
      std::string::npos)
      << line;
  EXPECT_EQ(line.find("secret"), std::string::npos);
}

// What the log writes as \u escapes the line carries as JSON escapes: the
// C1 controls (the encoder already escapes U+2028 and U+2029).
TEST(ScoreLogTest, C1ControlsAsJSONEscapes) {
  ScoreContext c = finished(nullptr);
  c.trimmed =
      "https://a.example/\xc2\x85x\xc2\x9b"
      "2K\xe2\x80\xa8";
  const std::string line = scoreLogLine(c, {});
  EXPECT_NE(line.find(R"("url":"https://a.example/\u0085x\u009b2K\u2028")"), std::string::npos)
      << line;
}

// Texts longer than 8 KiB are cut with the marker; a line still longer than
// the log's bound is written with smaller limits, lists included, and stays
// one JSON object with every key.
TEST(ScoreLogTest, LongValuesAreCutAndTheLineStaysJSON) {
  const std::string huge = "https://a.example/?q=" + std::string(11 << 20, 'u');
  {
    ScoreContext c = finished(nullptr);
    c.trimmed = huge;
    const std::string line = scoreLogLine(c, {"t"});
    base::json::Value holder;
    const base::json::Value* url = member(line, "url", holder);
    ASSERT_NE(url, nullptr) << line.substr(0, 200);
    const std::string_view text = url->text();
    EXPECT_LE(text.size(), 8u * 1024);
    const size_t kept = text.find("...(");
    ASSERT_NE(kept, std::string::npos);
    EXPECT_EQ(text.substr(kept), "...(" + std::to_string(huge.size() - kept) + " bytes cut)");
    EXPECT_EQ(text.substr(0, kept), huge.substr(0, kept));
    EXPECT_EQ(keysOf(line).size(), 9u);
  }
  {
    records::PageSignals s;
    s.HasAiTMToolkitUrl = true;
    s.AiTMToolkitUrlSnippet = huge;
    s.IsMultiBrandPhishing = true;
    s.MultiBrandList = std::vector<records::TextView>(200'000, "brand");
    s.HasGovImpersonation = true;
    s.GovMatchedAgency = s.keep(std::string(20'000, '\n'));  // six bytes a character escaped
    s.HasMsTitleImpersonation = true;
    s.MsTitlePattern = s.keep(std::string(5000, 'm'));
    ScoreContext c = finished(&s);
    c.trimmed = huge;
    const std::vector<std::string> tags(50'000, "some_tag");
    const std::string line = scoreLogLine(c, tags);
    EXPECT_LE(line.size(), base::log::kMaxLineBytes);
    auto v = base::json::parse(line);
    ASSERT_TRUE(v.ok()) << line.substr(0, 200);
    EXPECT_EQ(keysOf(line).size(), 9u + 4 + 3 + 14 + 2) << line.substr(0, 400);
    const base::json::Value* list = v->find("multi_brand_list");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isArray());
    const auto& items = list->array();
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items.front().text(), "brand");
    const std::string_view last = items.back().text();
    EXPECT_TRUE(last.starts_with("...(") && last.ends_with(" bytes cut)")) << last;
    EXPECT_EQ(last, "...(" + std::to_string(5 * (200'000 - (items.size() - 1))) + " bytes cut)");
    const base::json::Value* agency = v->find("gov_matched_agency");
    ASSERT_NE(agency, nullptr);
    EXPECT_TRUE(agency->text().ends_with(" bytes cut)"));
  }
}

TEST(ScoreLogTest, EmptyReportAddsNothing) {
  records::PageSignals s;
  EXPECT_EQ(keysOf(scoreLogLine(finished(&s), {})).size(), 9u);
}

TEST(ScoreLogTest, RowsAndKeyCount) {
  size_t keys = 0;
  std::set<std::string_view> unique;
  for (const auto& row : detectorRows()) {
    keys += row.keys.size();
    for (const auto& k : row.keys) {
      unique.insert(k.key);
      if (!k.field.empty()) {
        EXPECT_NE(records::findPageSignalField(k.field), nullptr) << k.field;
      }
    }
    for (const auto& alt : row.when) {
      for (auto f : alt) EXPECT_NE(records::findPageSignalField(f), nullptr) << f;
    }
  }
  EXPECT_EQ(detectorRows().size(), 42u);
  EXPECT_EQ(keys, 144u);
  EXPECT_EQ(unique.size(), 144u);
}

TEST(ScoreLogTest, DetectorRowCases) {
  struct Case {
    const char* name;
    void (*fill)(records::PageSignals&);
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"exfil without high confidence",
       [](records::PageSignals& s) {
         s.HasSuspiciousExfil = true;
         s.SuspiciousExfilCount = 2;
       },
       {"suspicious_exfil", "suspicious_exfil_count"},
       {"high_confidence_exfil_count"}},
      {"high confidence without the flag",
       [](records::PageSignals& s) { s.HighConfidenceExfilCount = 3; },
       {},
       {"suspicious_exfil", "suspicious_exfil_count", "high_confidence_exfil_count"}},
      {"exfil with high confidence",
       [](records::PageSignals& s) {
         s.HasSuspiciousExfil = true;
         s.HighConfidenceExfilCount = 1;
       },
       {"suspicious_exfil", "suspicious_exfil_count", "high_confidence_exfil_count"},
       {}},
      {"device code writes only detail keys",
       [](records::PageSignals& s) { s.HasDeviceCodePhishing = true; },
       {"device_auth_link", "lure_brand", "device_code_confidence"},
       {"device_code_phishing"}},
      {"inline counts",
       [](records::PageSignals& s) { s.InlineB64Count = 2; },
       {"inline_b64_count"},
       {"inline_b64_max_len"}},
      {"credential exfil sub-flags need the main flag",
       [](records::PageSignals& s) { s.CredentialExfilKeylogger = true; },
       {},
       {"credential_exfil_keylogger", "credential_exfil"}},
      {"script obfuscation set while scoring",
       [](records::PageSignals& s) { s.ScriptObfuscation = true; },
       {"script_obfuscation"},
       {}},
  };
  for (const auto& c : cases) {
    records::PageSignals s;
    c.fill(s);
    const auto keys = keysOf(scoreLogLine(finished(&s), {}));
    for (const auto& k : c.present) {
      EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << c.name << ": " << k;
    }
    for (const auto& k : c.absent) {
      EXPECT_EQ(std::find(keys.begin(), keys.end(), k), keys.end()) << c.name << ": " << k;
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << c.name;
  }
}

TEST(ScoreLogTest, PaymentRowWritesAllThirteen) {
  records::PageSignals s;
  s.HasCloudkeeperIframe = true;
  s.CloudkeeperIframeDomain = "ck.example";
  const std::string line = scoreLogLine(finished(&s), {});
  EXPECT_EQ(keysOf(line).size(), 9u + 13u);
  base::json::Value holder;
  const auto* fraud = member(line, "cajipay_payment_fraud", holder);
  ASSERT_NE(fraud, nullptr);
  EXPECT_TRUE(fraud->isBool() && fraud->boolValue());
  const auto* gateway = member(line, "cajipay_gateway", holder);
  ASSERT_NE(gateway, nullptr);
  EXPECT_TRUE(gateway->isBool() && !gateway->boolValue());
  EXPECT_NE(line.find(R"("cloudkeeper_domain":"ck.example")"), std::string::npos);
}

TEST(ScoreLogTest, MfaRepeatsOtpHits) {
  records::PageSignals s;
  s.OtpPlaceholderHits = 2;
  s.HasMfaImpersonation = true;
  s.MultiBrandList = std::vector<records::TextView>{"x"};  // not logged without its flag
  const std::string line = scoreLogLine(finished(&s), {});
  EXPECT_NE(line.find(R"("mfa_otp_placeholder_hits":2)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("otp_placeholder_hits":2)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("mfa_impersonation":true,"mfa_otp_placeholder_hits":2,)"
                      R"("mfa_phrase_hits":0)"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("multi_brand_list"), std::string::npos);
}

TEST(ScoreLogTest, ListValues) {
  records::PageSignals s;
  s.IsMultiBrandPhishing = true;
  s.MultiBrandCount = 2;
  s.MultiBrandList = std::vector<records::TextView>{"paypal", "chase"};
  const std::string line = scoreLogLine(finished(&s), {});
  EXPECT_NE(line.find(R"("multi_brand_count":2,"multi_brand_list":["paypal","chase"],)"
                      R"("multi_brand_phishing":true)"),
            std::string::npos)
      << line;
}

// Every row at once, each detail field with a value of its own (flags
// alternating), so that a key written from the wrong field shows. The payment
// row holds through two of its three flags; the third is logged false.
TEST(ScoreLogTest, EveryRowWithItsOwnFields) {
  records::PageSignals s;
  s.InlineB64Count = 1;
  s.InlineB64MaxLen = 2;
  s.ScriptObfuscation = true;
  s.FormlessCredentialHarvest = true;
  s.HasSuspiciousExternalScript = true;
  s.HasMsAssetMismatch = true;
  s.HasMsCssAsset = true;
  s.HasMsTitleImpersonation = true;
  s.HasMsLogoCss = true;
  s.OtpPlaceholderHits = 3;
  s.OtpPlaceholderHitsHidden = 4;
  s.HasPaymentFormFields = true;
  s.MsInTitle = true;
  s.HasObfuscatedFieldNames = true;
  s.HasSuspiciousExfil = true;
  s.HighConfidenceExfilCount = 5;
  s.IsMultiBrandPhishing = true;
  s.HasPhishingKitDom = true;
  s.HasTextObfuscation = true;
  s.HasMfaImpersonation = true;
  s.HasHiddenLoginFlow = true;
  s.HasCredentialExfil = true;
  s.CredentialExfilFormHijack = true;
  s.CredentialExfilKeylogger = true;
  s.CredentialExfilFormjacking = true;
  s.CredentialExfilHiddenIframe = true;
  s.HasTechSupportScam = true;
  s.HasCryptojacking = true;
  s.HasClipboardHijackRisk = true;
  s.HasDataUrlRisk = true;
  s.HasBlobUrlRisk = true;
  s.HasJavascriptUrlRisk = true;
  s.HasAiTMToolkitUrl = true;
  s.HasBitmAttack = true;
  s.HasCrossOriginCredRedirect = true;
  s.HasInvisibleUnicodeObfuscation = true;
  s.HasLinkedInImpersonation = true;
  s.HasCajipayGateway = true;
  s.HasCloudkeeperIframe = false;
  s.HasCJIframeListener = true;
  s.HasDeviceCodePhishing = true;
  s.HasGovImpersonation = true;
  s.HasMalvertisingTssFunnel = true;
  s.FormCount = 103;
  s.SuspiciousScriptCount = 104;
  s.MsAssetCount = 105;
  s.MsTitlePattern = "t6";
  s.MsColorCount = 107;
  s.PaymentFieldTotal = 110;
  s.ObfuscatedFieldCount = 111;
  s.SuspiciousExfilCount = 112;
  s.MultiBrandCount = 114;
  s.MultiBrandList = std::vector<records::TextView>{"l15", "m15"};
  s.KitIdHits = 116;
  s.KitClassHits = 117;
  s.KitJsHits = 118;
  s.EmptyTagBreaks = 119;
  s.MfaPhraseHits = 120;
  s.MfaImageHits = 121;
  s.HiddenPasswordSections = 123;
  s.TotalHiddenSections = 124;
  s.CredentialExfilConfidence = "t25";
  s.TechSupportConfidence = "t26";
  s.TechSupportFullscreen = false;
  s.TechSupportPhone = true;
  s.TechSupportAudio = false;
  s.CryptoConfidence = "t30";
  s.CryptoMinerHost = false;
  s.CryptoWasmMiner = true;
  s.CryptoWorkerMiner = false;
  s.ClipboardConfidence = "t34";
  s.ClipboardCryptoSwap = false;
  s.DataUrlConfidence = "t36";
  s.DataUrlLinks = 137;
  s.DataUrlIframes = 138;
  s.BlobUrlConfidence = "t39";
  s.BlobUrlSuspiciousLinks = 140;
  s.JsUrlMaxSeverity = "t41";
  s.JsUrlLinksSuspicious = 142;
  s.AiTMToolkitConfidence = "t43";
  s.AiTMToolkitPatterns = std::vector<records::TextView>{"l44", "m44"};
  s.AiTMToolkitUrlSnippet = "t45";
  s.BitmConfidence = "t46";
  s.BitmWeight = 147;
  s.BitmIndicators = std::vector<records::TextView>{"l48", "m48"};
  s.BitmHasNovnc = false;
  s.BitmHasGuacamole = true;
  s.BitmCanvasMaxAreaPct = 151;
  s.CredRedirectConfidence = "t52";
  s.CredRedirectWeight = 153;
  s.CredRedirectDomain = "t54";
  s.CredRedirectHasCredParam = false;
  s.CredRedirectHasBrandSvg = true;
  s.InvisUnicodeConfidence = "t57";
  s.InvisUnicodeWeight = 158;
  s.InvisUnicodeMaxHangulRun = 159;
  s.InvisUnicodeHangulCount = 160;
  s.InvisUnicodeHasProxyTrap = false;
  s.InvisUnicodeHasB64Hangul = true;
  s.LinkedInConfidence = "t63";
  s.LinkedInWeight = 164;
  s.LinkedInHasSessionFields = false;
  s.LinkedInHasLiIcon = true;
  s.LinkedInHasFakeRecaptcha = false;
  s.CajipayIndicatorCount = 169;
  s.CloudkeeperIframeDomain = "t71";
  s.HasChineseDevComments = false;
  s.HasXOIframeParentRedirect = true;
  s.HasGithubPaymentIcons = false;
  s.IsWoocommerceCheckout = true;
  s.HasKnownPaymentProcessor = false;
  s.HasPlatformMismatch = true;
  s.HasHiddenUrgencyContent = false;
  s.HasDeviceAuthLink = true;
  s.DeviceAuthLinkTarget = "t81";
  s.HasClipboardCodeInjection = true;
  s.HasDeviceApiPolling = false;
  s.DeviceApiPollingCount = 184;
  s.HasDeviceCodeDisplay = false;
  s.DeviceCodeValue = "t86";
  s.HasCrossBrandLure = false;
  s.LureBrand = "t88";
  s.DeviceCodePhishingConfidence = "t89";
  s.GovImpersonationConfidence = "t90";
  s.GovImpersonationWeight = 191;
  s.GovMatchedAgency = "t92";
  s.GovHasKitFingerprint = false;
  s.GovKitSailorsSpan = true;
  s.GovKitFakeAuthMeta = false;
  s.GovKitHexKeywords = true;
  s.GovHasBrandText = false;
  s.GovBrandPhraseCount = 198;
  s.GovHasSealLogo = false;
  s.GovHasCmsClone = true;
  s.GovHasTrustBanner = false;
  s.GovHasPaymentUrgency = true;
  s.MalvertisingTssFunnelConfidence = "t103";
  s.MalvertisingTssFunnelWeight = 204;
  s.MtfMatchedBrand = "t105";
  s.MtfJsonpPhoneFetch = true;
  s.MtfFakeSecurityAlert = false;
  s.MtfUnloadTrap = true;
  s.MtfAffiliateFunnelParams = false;
  ScoreContext c = finished(&s);
  c.decision = "BLOCK";
  EXPECT_EQ(
      scoreLogLine(c, {}),
      R"({"aitm_toolkit_confidence":"t43","aitm_toolkit_patterns":["l44","m44"],)"
      R"("aitm_toolkit_url":true,"aitm_toolkit_url_snippet":"t45","bitm_attack":true,)"
      R"("bitm_canvas_max_area_pct":151,"bitm_confidence":"t46","bitm_has_guacamole":true,)"
      R"("bitm_has_novnc":false,"bitm_indicators":["l48","m48"],"bitm_weight":147,)"
      R"("blob_url_confidence":"t39","blob_url_risk":true,"blob_url_suspicious_links":140,)"
      R"("cajipay_gateway":true,"cajipay_indicator_count":169,"cajipay_payment_fraud":true,)"
      R"("chinese_dev_comments":false,"cj_iframe_listener":true,"clipboard_code_injection":true,)"
      R"("clipboard_confidence":"t34","clipboard_crypto_swap":false,"clipboard_hijack":true,)"
      R"("cloudkeeper_domain":"t71","cloudkeeper_iframe":false,"cred_redirect_confidence":"t52",)"
      R"("cred_redirect_domain":"t54","cred_redirect_has_brand_svg":true,)"
      R"("cred_redirect_has_cred_param":false,"cred_redirect_weight":153,"credential_exfil":true,)"
      R"("credential_exfil_confidence":"t25","credential_exfil_form_hijack":true,)"
      R"("credential_exfil_formjacking":true,"credential_exfil_hidden_iframe":true,)"
      R"("credential_exfil_keylogger":true,"cross_brand_lure":false,)"
      R"("cross_origin_cred_redirect":true,"crypto_confidence":"t30","crypto_miner_host":false,)"
      R"("crypto_wasm_miner":true,"crypto_worker_miner":false,"cryptojacking":true,)"
      R"("data_url_confidence":"t36","data_url_iframes":138,"data_url_links":137,)"
      R"("data_url_risk":true,"decision":"BLOCK","device_api_polling":false,)"
      R"("device_api_polling_count":184,"device_auth_link":true,"device_auth_link_target":"t81",)"
      R"("device_code_confidence":"t89","device_code_display":false,"device_code_value":"t86",)"
      R"("empty_tag_breaks":119,"etld1":"a.example","final":34,"form_count":103,)"
      R"("formless_credential_harvest":true,"github_payment_icons":false,)"
      R"("gov_brand_phrase_count":198,"gov_has_brand_text":false,"gov_has_cms_clone":true,)"
      R"("gov_has_kit_fingerprint":false,"gov_has_payment_urgency":true,)"
      R"("gov_has_seal_logo":false,"gov_has_trust_banner":false,"gov_impersonation":true,)"
      R"("gov_impersonation_confidence":"t90","gov_impersonation_weight":191,)"
      R"("gov_kit_fake_auth_meta":false,"gov_kit_hex_keywords":true,"gov_kit_sailors_span":true,)"
      R"("gov_matched_agency":"t92","has_payment_form_fields":true,"heur":12,)"
      R"("hidden_login_flow":true,"hidden_password_sections":123,"hidden_urgency_content":false,)"
      R"("high_confidence_exfil_count":5,"host":"a.example","inline_b64_count":1,)"
      R"("inline_b64_max_len":2,"invis_unicode_confidence":"t57",)"
      R"("invis_unicode_hangul_count":160,"invis_unicode_has_b64_hangul":true,)"
      R"("invis_unicode_has_proxy_trap":false,"invis_unicode_max_hangul_run":159,)"
      R"("invis_unicode_weight":158,"invisible_unicode_obfuscation":true,)"
      R"("javascript_url_risk":true,"js_url_links_suspicious":142,"js_url_max_severity":"t41",)"
      R"("kit_class_hits":117,"kit_id_hits":116,"kit_js_hits":118,)"
      R"("known_payment_processor":false,"level":"BLOCK","linkedin_confidence":"t63",)"
      R"("linkedin_has_fake_recaptcha":false,"linkedin_has_li_icon":true,)"
      R"("linkedin_has_session_fields":false,"linkedin_impersonation":true,"linkedin_weight":164,)"
      R"("lure_brand":"t88","malvertising_tss_funnel":true,)"
      R"("malvertising_tss_funnel_confidence":"t103","malvertising_tss_funnel_weight":204,)"
      R"("mfa_image_hits":121,"mfa_impersonation":true,"mfa_otp_placeholder_hits":3,)"
      R"("mfa_phrase_hits":120,"ms_asset_count":105,"ms_asset_mismatch":true,)"
      R"("ms_color_count":107,"ms_css_asset":true,"ms_in_title":true,"ms_logo_css":true,)"
      R"("ms_title_impersonation":true,"ms_title_pattern":"t6",)"
      R"("mtf_affiliate_funnel_params":false,"mtf_fake_security_alert":false,)"
      R"("mtf_jsonp_phone_fetch":true,"mtf_matched_brand":"t105","mtf_unload_trap":true,)"
      R"("multi_brand_count":114,"multi_brand_list":["l15","m15"],"multi_brand_phishing":true,)"
      R"("obfuscated_field_count":111,"obfuscated_field_names":true,"otp_placeholder_hits":3,)"
      R"("otp_placeholder_hits_hidden":4,"p":0.25,"payment_field_total":110,)"
      R"("phishing_kit_dom":true,"platform_mismatch":true,"script_obfuscation":true,)"
      R"("suspicious_exfil":true,"suspicious_exfil_count":112,"suspicious_external_script":true,)"
      R"("suspicious_script_count":104,"tags":[],"tech_support_audio":false,)"
      R"("tech_support_confidence":"t26","tech_support_fullscreen":false,)"
      R"("tech_support_phone":true,"tech_support_scam":true,"text_obfuscation":true,)"
      R"("total_hidden_sections":124,"url":"https://a.example/x","woocommerce_checkout":true,)"
      R"("xo_iframe_parent_redirect":true})");
}

TEST(ScoreLogTest, NonFiniteProbabilityFallsBack) {
  ScoreContext c = finished(nullptr);
  c.pPhish = std::nan("");
  c.trimmed = "https://a.example/?code=1";
  EXPECT_EQ(scoreLogLine(c, {"a", "b"}),
            "[ALLOW] host=a.example etld1=a.example heur=12 p=NaN final=34 tags=[a b] "
            "url=https://a.example/?code=REDACTED");
}

// The line as the first writer built it: every value into a map of JSON
// values, the map encoded whole. The writer in use must match it byte for
// byte.
std::string referenceLine(const ScoreContext& c, const std::vector<std::string>& tags) {
  const std::string url = net::redactURL(c.trimmed);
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
  base::json::Value::Array a;
  for (const auto& t : tags) a.emplace_back(t);
  entry["tags"] = base::json::Value(std::move(a));
  if (c.report() != nullptr) {
    records::PageSignals s = *c.report();  // with what the script-obfuscation stage set
    s.ScriptObfuscation = s.ScriptObfuscation || c.scriptObfuscation;
    auto fieldSet = [&](std::string_view name) {
      if (const bool* b = records::pageSignalMember<bool>(s, name)) return *b;
      if (const int64_t* n = records::pageSignalMember<int64_t>(s, name)) return *n > 0;
      return false;
    };
    for (const DetectorRow& row : detectorRows()) {
      bool holds = false;
      for (const auto& alt : row.when) {
        bool all = true;
        for (auto f : alt) all = all && fieldSet(f);
        holds = holds || all;
      }
      if (!holds) continue;
      for (const DetectorKey& k : row.keys) {
        entry[std::string(k.key)] =
            k.field.empty() ? base::json::Value(true) : records::pageSignalValue(s, k.field);
      }
    }
  }
  base::json::Value::Object obj;
  for (auto& [k, v] : entry) obj.emplace_back(k, std::move(v));
  return base::json::write(base::json::Value(std::move(obj)));
}

// A report with each field set or left at random (seeded), the values drawn
// from a small pool that holds what the encoder treats specially: escapes,
// HTML characters, invalid UTF-8, U+2028, large and negative numbers,
// floats in both notations, absent and empty lists.
records::PageSignals randomReport(std::mt19937& rng, int setPercent) {
  const std::string texts[] = {"",
                               "high",
                               "Critical",
                               "a\"b\\c\n\t",
                               "<script>&amp;",
                               "caf\xc3\xa9 \xe2\x80\xa8 \xff\xfe",
                               "login.microsoftonline.example"};
  const int64_t ints[] = {0, 1, 3, -2, 9007199254740993, INT64_MIN};
  const double floats[] = {0, 0.1, 3.75, 1e21, 1e-7, -2.5, 123456789.125};
  auto pick = [&](auto& pool) { return pool[rng() % std::size(pool)]; };
  records::PageSignals s;
  for (const records::PageSignalField& f : records::pageSignalFields()) {
    if (static_cast<int>(rng() % 100) >= setPercent) continue;
    std::visit(
        [&](auto m) {
          using T = std::remove_cvref_t<decltype(s.*m)>;
          if constexpr (std::is_same_v<T, bool>) {
            s.*m = true;
          } else if constexpr (std::is_same_v<T, int64_t>) {
            s.*m = pick(ints);
          } else if constexpr (std::is_same_v<T, double>) {
            s.*m = pick(floats);
          } else if constexpr (std::is_same_v<T, records::TextView>) {
            s.*m = s.keep(pick(texts));
          } else if constexpr (std::is_same_v<T, records::TextList>) {
            std::vector<records::TextView> v;
            for (size_t i = rng() % 3; i > 0; --i) v.push_back(s.keep(pick(texts)));
            s.*m = v;
          } else if constexpr (std::is_same_v<T, records::IntList>) {
            std::vector<int64_t> v;
            for (size_t i = rng() % 3; i > 0; --i) v.push_back(pick(ints));
            s.*m = v;
          } else if constexpr (std::is_same_v<T, records::CountMap>) {
            std::vector<records::CountMap::value_type> v;
            for (size_t i = rng() % 3; i > 0; --i) v.emplace_back(s.keep(pick(texts)), pick(ints));
            s.*m = records::CountMap(std::move(v));
          } else if constexpr (std::is_same_v<T, std::vector<records::PageForm>>) {
            (s.*m).push_back({s.keep(pick(texts)), s.keep(pick(texts)), rng() % 2 == 0});
          } else if constexpr (std::is_same_v<T, std::vector<records::InlineScriptIndicator>>) {
            (s.*m).push_back({s.keep(pick(texts)), pick(ints), 4, 2, 4});
          }
        },
        f.member);
  }
  return s;
}

TEST(ScoreLogTest, MatchesTheReferenceWriter) {
  std::mt19937 rng(19);

  for (int setPercent : {0, 5, 30, 60, 100}) {
    for (int i = 0; i < 60; ++i) {
      const records::PageSignals s = randomReport(rng, setPercent);
      ScoreContext c = finished(&s);
      c.scriptObfuscation = i % 3 == 0;
      c.pPhish = i % 2 == 0 ? 0.25 : 1e-9;
      c.heur = i - 30;
      c.decision = i % 4 == 0 ? "BLOCK" : "WARN";
      c.host = "h\xff<" + std::to_string(i) + ".example";
      const std::vector<std::string> tags = {"a_b", "ab", "x&y", "\xe2\x80\xa9"};
      ASSERT_EQ(scoreLogLine(c, tags), referenceLine(c, tags)) << setPercent << "/" << i;
    }
  }
  ScoreContext none = finished(nullptr);
  none.scriptObfuscation = true;
  EXPECT_EQ(scoreLogLine(none, {}), referenceLine(none, {}));
  none.pPhish = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(scoreLogLine(none, {"t"}), referenceLine(none, {"t"}));
}

}  // namespace
}  // namespace scoring
