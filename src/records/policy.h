// The policy file's record and its decoder (the holder that installs and
// reloads it is in policy_holder.h).
//
// Decoding is strict (base::json::decodeStrict): member names match exactly,
// else ignoring letter case; unknown members are ignored; null keeps the
// default; one value of the wrong type rejects the whole file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/bind.h"
#include "base/result.h"

namespace records {

// Weights keyed by reason tag. The comparison is transparent, so a lookup by
// std::string_view makes no string.
using PenaltyWeights = std::map<std::string, int64_t, std::less<>>;

// The "ml" record.
struct MLConfig {
  bool Enabled = false;
  int64_t MLBoostMax = 0;
  bool FailOpen = false;

  template <class V>
  void describe(V& v) {
    // An unnamed struct in Go: type errors print its whole type text.
    v.name(
        "struct { "
        R"(Enabled bool "json:\"enabled\""; )"
        R"(MLBoostMax int64 "json:\"ml_boost_max\""; )"
        R"(FailOpen bool "json:\"fail_open\"" )"
        "}");
    v.field("enabled", Enabled);
    v.field("ml_boost_max", MLBoostMax);
    v.field("fail_open", FailOpen);
  }
};

// The "thresholds" record.
struct ThresholdsConfig {
  int64_t Block = 0;
  int64_t Warn = 0;

  template <class V>
  void describe(V& v) {
    // An unnamed struct in Go: type errors print its whole type text.
    v.name(
        "struct { "
        R"(Block int64 "json:\"block\""; )"
        R"(Warn int64 "json:\"warn\"" )"
        "}");
    v.field("block", Block);
    v.field("warn", Warn);
  }
};

// The "allowlist" record.
struct AllowlistConfig {
  std::vector<std::string> ETLDPlusOne;
  std::vector<std::string> IdP;
  std::vector<std::string> AllowSuffix;
  std::vector<std::string> FilePathPrefixes;

  template <class V>
  void describe(V& v) {
    // An unnamed struct in Go: type errors print its whole type text.
    v.name(
        "struct { "
        R"(ETLDPlusOne []string "json:\"etld_plus_one\""; )"
        R"(IdP []string "json:\"idp\""; )"
        R"(AllowSuffix []string "json:\"allow_suffix\""; )"
        R"(FilePathPrefixes []string "json:\"file_path_prefixes\"" )"
        "}");
    v.field("etld_plus_one", ETLDPlusOne);
    v.field("idp", IdP);
    v.field("allow_suffix", AllowSuffix);
    v.field("file_path_prefixes", FilePathPrefixes);
  }
};

// The "denylist" record.
struct DenylistConfig {
  std::vector<std::string> Domains;        // accepted; nothing reads it
  std::vector<std::string> KeywordsInURL;  // accepted; nothing reads it

  template <class V>
  void describe(V& v) {
    // An unnamed struct in Go: type errors print its whole type text.
    v.name(
        "struct { "
        R"(Domains []string "json:\"domains\""; )"
        R"(KeywordsInURL []string "json:\"keywords_in_url\"" )"
        "}");
    v.field("domains", Domains);
    v.field("keywords_in_url", KeywordsInURL);
  }
};

// The "heuristics.high_assurance_tld_softening" record.
struct HighAssuranceTldSofteningConfig {
  bool Enabled = false;
  std::vector<std::string> Suffixes;
  int64_t SofteningWeight = 0;
  bool BackoffOnStrongSignals = false;

  template <class V>
  void describe(V& v) {
    // Its Go type, as type errors name it.
    v.name("main.HighAssuranceTldSofteningConfig");
    v.field("enabled", Enabled);
    v.field("suffixes", Suffixes);
    v.field("softening_weight", SofteningWeight);
    v.field("backoff_on_strong_signals", BackoffOnStrongSignals);
  }
};

// The "heuristics.restricted_brand_tld_context" record.
struct RestrictedBrandTldContextConfig {
  bool Enabled = false;
  std::vector<std::string> Suffixes;
  bool SuppressImpersonationTags = false;
  bool SoftenML = false;
  int64_t SofteningWeight = 0;
  bool BackoffOnStrongSignals = false;

  template <class V>
  void describe(V& v) {
    // Its Go type, as type errors name it.
    v.name("main.RestrictedBrandTldContextConfig");
    v.field("enabled", Enabled);
    v.field("suffixes", Suffixes);
    v.field("suppress_impersonation_tags", SuppressImpersonationTags);
    v.field("soften_ml", SoftenML);
    v.field("softening_weight", SofteningWeight);
    v.field("backoff_on_strong_signals", BackoffOnStrongSignals);
  }
};

// The "heuristics.oidc_protocol_context" record.
struct OidcProtocolContextConfig {
  bool Enabled = false;
  int64_t MinMarkers = 0;

  template <class V>
  void describe(V& v) {
    // Its Go type, as type errors name it.
    v.name("main.OidcProtocolContextConfig");
    v.field("enabled", Enabled);
    v.field("min_markers", MinMarkers);
  }
};

// The "heuristics.legit_evidence.grace_window_suppression" record.
struct GraceWindowSuppressionConfig {
  bool Enabled = false;
  int64_t MinTrustedSignals = 0;
  std::vector<std::string> SuppressOnSocialBrand;
  std::vector<std::string> SuppressOnDeepFirstParty;
  std::vector<std::string> SuppressOnFederatedSSO;
  std::vector<std::string> SuppressOnLegitTier1;
  std::vector<std::string> SuppressOnLegitEvidence;
  int64_t MinLegitEvidenceCount = 0;
  std::vector<std::string> SuppressOnLegitMarketingStack;
  std::vector<std::string> SuppressOnCmsFirstParty;
  std::vector<std::string> SuppressOnKnownCommercePlatform;

  template <class V>
  void describe(V& v) {
    // Its Go type, as type errors name it.
    v.name("main.GraceWindowSuppressionConfig");
    v.field("enabled", Enabled);
    v.field("min_trusted_signals", MinTrustedSignals);
    v.field("suppress_on_social_brand", SuppressOnSocialBrand);
    v.field("suppress_on_deep_first_party", SuppressOnDeepFirstParty);
    v.field("suppress_on_federated_sso", SuppressOnFederatedSSO);
    v.field("suppress_on_legit_tier1", SuppressOnLegitTier1);
    v.field("suppress_on_legit_evidence", SuppressOnLegitEvidence);
    v.field("min_legit_evidence_count", MinLegitEvidenceCount);
    v.field("suppress_on_legit_marketing_stack", SuppressOnLegitMarketingStack);
    v.field("suppress_on_cms_first_party", SuppressOnCmsFirstParty);
    v.field("suppress_on_known_commerce_platform", SuppressOnKnownCommercePlatform);
  }
};

// The "heuristics.legit_evidence" record.
struct LegitEvidenceConfig {
  int64_t MarketingVendorThreshold = 0;
  int64_t MarketingStackBonus = 0;
  int64_t CookieConsentBonus = 0;
  int64_t ServiceWorkerBonus = 0;
  int64_t MobileBannerBonus = 0;
  int64_t MobileDeeplinkBonus = 0;
  int64_t SchemaOrgBonus = 0;
  int64_t PaymentProcessorBonus = 0;
  int64_t MaxTotalLegitBonus = 0;
  bool BrandMismatchSuppressOnLegit = false;
  int64_t BrandMismatchMinLegitSignals = 0;
  bool LoginOnUntrustedSoftenOnLegit = false;
  int64_t LoginOnUntrustedMinLegitSignals = 0;
  int64_t LoginOnUntrustedSoftenDivisor = 0;
  bool LoginOnUntrustedSoftenNoCredentials = false;
  int64_t LoginOnUntrustedNoCredentialsDivisor = 0;
  int64_t LoginOnUntrustedSoftenCmsDivisor = 0;
  int64_t GoogleAdsLandingBonus = 0;
  int64_t GoogleAdsLandingWithLoginBonus = 0;
  int64_t HeavyMarketingBonus = 0;
  int64_t AdInfrastructureBonus = 0;
  int64_t AdInfrastructureMinSSPs = 0;  // accepted; nothing reads it
  int64_t APMMonitoringBonus = 0;
  int64_t PrivacyConsentBonus = 0;
  int64_t PWAManifestBonus = 0;
  int64_t FrameworkDeployBonus = 0;
  int64_t StructuredDataRichBonus = 0;
  GraceWindowSuppressionConfig GraceWindowSuppression;

  template <class V>
  void describe(V& v) {
    // Its Go type, as type errors name it.
    v.name("main.LegitEvidenceConfig");
    v.field("marketing_vendor_threshold", MarketingVendorThreshold);
    v.field("marketing_stack_bonus", MarketingStackBonus);
    v.field("cookie_consent_bonus", CookieConsentBonus);
    v.field("service_worker_bonus", ServiceWorkerBonus);
    v.field("mobile_banner_bonus", MobileBannerBonus);
    v.field("mobile_deeplink_bonus", MobileDeeplinkBonus);
    v.field("schema_org_bonus", SchemaOrgBonus);
    v.field("payment_processor_bonus", PaymentProcessorBonus);
    v.field("max_total_legit_bonus", MaxTotalLegitBonus);
    v.field("brand_mismatch_suppress_on_legit", BrandMismatchSuppressOnLegit);
    v.field("brand_mismatch_min_legit_signals", BrandMismatchMinLegitSignals);
    v.field("login_on_untrusted_soften_on_legit", LoginOnUntrustedSoftenOnLegit);
    v.field("login_on_untrusted_min_legit_signals", LoginOnUntrustedMinLegitSignals);
    v.field("login_on_untrusted_soften_divisor", LoginOnUntrustedSoftenDivisor);
    v.field("login_on_untrusted_soften_no_credentials", LoginOnUntrustedSoftenNoCredentials);
    v.field("login_on_untrusted_no_credentials_divisor", LoginOnUntrustedNoCredentialsDivisor);
    v.field("login_on_untrusted_soften_cms_divisor", LoginOnUntrustedSoftenCmsDivisor);
    v.field("google_ads_landing_bonus", GoogleAdsLandingBonus);
    v.field("google_ads_landing_with_login_bonus", GoogleAdsLandingWithLoginBonus);
    v.field("heavy_marketing_bonus", HeavyMarketingBonus);
    v.field("ad_infrastructure_bonus", AdInfrastructureBonus);
    v.field("ad_infrastructure_min_ssps", AdInfrastructureMinSSPs);
    v.field("apm_monitoring_bonus", APMMonitoringBonus);
    v.field("privacy_consent_bonus", PrivacyConsentBonus);
    v.field("pwa_manifest_bonus", PWAManifestBonus);
    v.field("framework_deploy_bonus", FrameworkDeployBonus);
    v.field("structured_data_rich_bonus", StructuredDataRichBonus);
    v.field("grace_window_suppression", GraceWindowSuppression);
  }
};

// The "heuristics.federated_bonus" and the top-level "federated_bonus"
// records (the same four keys).
struct FederatedBonusConfig {
  int64_t Google = 0;
  int64_t Microsoft = 0;
  int64_t Apple = 0;
  int64_t OAuthSameSite = 0;

  template <class V>
  void describe(V& v) {
    // An unnamed struct in Go: type errors print its whole type text.
    v.name(
        "struct { "
        R"(Google int64 "json:\"google\""; )"
        R"(Microsoft int64 "json:\"microsoft\""; )"
        R"(Apple int64 "json:\"apple\""; )"
        R"(OAuthSameSite int64 "json:\"oauth_same_site\"" )"
        "}");
    v.field("google", Google);
    v.field("microsoft", Microsoft);
    v.field("apple", Apple);
    v.field("oauth_same_site", OAuthSameSite);
  }
};

// The brand tokens of a record in the form the page scoring compares them
// in: the tokens trimmed and lower-cased in policy order (empty ones stay:
// the own-domain test of the brand-text stage counts them), and each
// non-empty token's family, the family whose name sorts first when a token
// is listed under several.
struct BrandTokenLists {
  std::vector<std::string> tokens;
  std::map<std::string, std::string, std::less<>> familyOf;
};

// The "heuristics" record.
struct HeuristicsConfig {
  int64_t LongURLMin = 0;
  int64_t LongURLWeight = 0;
  std::vector<std::string> LegitKeywords;  // accepted; nothing reads it
  int64_t LegitKeywordBonus = 0;           // accepted; nothing reads it
  std::vector<std::string> LoginKeywords;
  int64_t NonLoginBonus = 0;
  std::vector<std::string> RedirectParamNames;
  int64_t InternalRedirectBonus = 0;     // accepted; nothing reads it
  std::vector<std::string> MFAKeywords;  // accepted; nothing reads it
  int64_t MFABonus = 0;                  // accepted; nothing reads it
  std::vector<std::string> ScriptExt;
  int64_t ScriptExtPenalty = 0;
  HighAssuranceTldSofteningConfig HighAssuranceTldSoftening;
  RestrictedBrandTldContextConfig RestrictedBrandTldContext;
  OidcProtocolContextConfig OidcProtocolContext;
  int64_t ScriptObfuscationMinInlineB64Count = 0;
  int64_t ScriptObfuscationMinInlineB64Len = 0;
  bool ScriptObfuscationRequireLogin = false;
  bool ScriptObfuscationRequireUntrusted = false;
  int64_t AtobObfuscationMinCount = 0;
  int64_t AtobObfuscationMinLen = 0;
  int64_t ScriptObfuscationVolumeThreshold = 0;
  PenaltyWeights PagePenalties;
  std::vector<std::string> FileURLHighFidelityKeep;
  std::vector<std::string> BrandTokens;
  int64_t BrandTextMinHits = 0;
  int64_t SocialBrandBonus = 0;
  std::vector<std::string> BrandAssetsAllowTokens;
  bool BrandMismatchSuppressOnFederated = false;
  int64_t BrandMismatchMinFederatedSignals = 0;
  int64_t LoginIframeSoftenMinFederatedSignals = 0;
  int64_t LoginIframeSoftenDivisor = 0;
  int64_t BrandFamilyMinHits = 0;
  int64_t BrandAggregatorMinFamilies = 0;
  int64_t BrandAggregatorSoftenDivisor = 0;
  int64_t DeepAppBonus = 0;
  int64_t DeepAppMinFirstPartyHosts = 0;
  int64_t DeepAppMaxThirdPartyHosts = 0;
  LegitEvidenceConfig LegitEvidence;
  std::map<std::string, std::vector<std::string>> BrandFamilies;
  std::map<std::string, std::vector<std::string>> SiteBrandClusters;
  int64_t SiteBrandClusterBonus = 0;
  int64_t SiteBrandClusterMinHits = 0;
  FederatedBonusConfig FederatedBonus;

  template <class V>
  void describe(V& v) {
    // An unnamed struct in Go: type errors print its whole type text.
    v.name(
        "struct { "
        R"(LongURLMin int64 "json:\"long_url_min\""; )"
        R"(LongURLWeight int64 "json:\"long_url_weight\""; )"
        R"(LegitKeywords []string "json:\"legit_keywords\""; )"
        R"(LegitKeywordBonus int64 "json:\"legit_keyword_bonus\""; )"
        R"(LoginKeywords []string "json:\"login_keywords\""; )"
        R"(NonLoginBonus int64 "json:\"non_login_bonus\""; )"
        R"(RedirectParamNames []string "json:\"redirect_param_names\""; )"
        R"(InternalRedirectBonus int64 "json:\"internal_redirect_bonus\""; )"
        R"(MFAKeywords []string "json:\"mfa_keywords\""; )"
        R"(MFABonus int64 "json:\"mfa_bonus\""; )"
        R"(ScriptExt []string "json:\"script_ext\""; )"
        R"(ScriptExtPenalty int64 "json:\"script_ext_penalty\""; )"
        R"(HighAssuranceTldSoftening main.HighAssuranceTldSofteningConfig "json:\"high_assurance_tld_softening\""; )"
        R"(RestrictedBrandTldContext main.RestrictedBrandTldContextConfig "json:\"restricted_brand_tld_context\""; )"
        R"(OidcProtocolContext main.OidcProtocolContextConfig "json:\"oidc_protocol_context\""; )"
        R"(ScriptObfuscationMinInlineB64Count int64 "json:\"script_obfuscation_min_inline_b64_count\""; )"
        R"(ScriptObfuscationMinInlineB64Len int64 "json:\"script_obfuscation_min_inline_b64_len\""; )"
        R"(ScriptObfuscationRequireLogin bool "json:\"script_obfuscation_require_login\""; )"
        R"(ScriptObfuscationRequireUntrusted bool "json:\"script_obfuscation_require_untrusted\""; )"
        R"(AtobObfuscationMinCount int64 "json:\"atob_obfuscation_min_count\""; )"
        R"(AtobObfuscationMinLen int64 "json:\"atob_obfuscation_min_len\""; )"
        R"(ScriptObfuscationVolumeThreshold int64 "json:\"script_obfuscation_volume_threshold\""; )"
        R"(PagePenalties map[string]int64 "json:\"page_penalties\""; )"
        R"(FileURLHighFidelityKeep []string "json:\"file_url_high_fidelity_keep\""; )"
        R"(BrandTokens []string "json:\"brand_tokens\""; )"
        R"(BrandTextMinHits int64 "json:\"brand_text_min_hits\""; )"
        R"(SocialBrandBonus int64 "json:\"social_brand_bonus\""; )"
        R"(BrandAssetsAllowTokens []string "json:\"brand_assets_allow_tokens\""; )"
        R"(BrandMismatchSuppressOnFederated bool "json:\"brand_mismatch_suppress_on_federated\""; )"
        R"(BrandMismatchMinFederatedSignals int64 "json:\"brand_mismatch_min_federated_signals\""; )"
        R"(LoginIframeSoftenMinFederatedSignals int64 "json:\"login_iframe_soften_min_federated_signals\""; )"
        R"(LoginIframeSoftenDivisor int64 "json:\"login_iframe_soften_divisor\""; )"
        R"(BrandFamilyMinHits int64 "json:\"brand_family_min_hits\""; )"
        R"(BrandAggregatorMinFamilies int64 "json:\"brand_aggregator_min_families\""; )"
        R"(BrandAggregatorSoftenDivisor int64 "json:\"brand_aggregator_soften_divisor\""; )"
        R"(DeepAppBonus int64 "json:\"deep_app_bonus\""; )"
        R"(DeepAppMinFirstPartyHosts int64 "json:\"deep_app_min_first_party_hosts\""; )"
        R"(DeepAppMaxThirdPartyHosts int64 "json:\"deep_app_max_third_party_hosts\""; )"
        R"(LegitEvidence main.LegitEvidenceConfig "json:\"legit_evidence\""; )"
        R"(BrandFamilies map[string][]string "json:\"brand_families\""; )"
        R"(SiteBrandClusters map[string][]string "json:\"site_brand_clusters\""; )"
        R"(SiteBrandClusterBonus int64 "json:\"site_brand_cluster_bonus\""; )"
        R"(SiteBrandClusterMinHits int64 "json:\"site_brand_cluster_min_hits\""; )"
        R"(FederatedBonus struct { )"
        R"(Google int64 "json:\"google\""; )"
        R"(Microsoft int64 "json:\"microsoft\""; )"
        R"(Apple int64 "json:\"apple\""; )"
        R"(OAuthSameSite int64 "json:\"oauth_same_site\"" )"
        R"(} "json:\"federated_bonus\"" )"
        "}");
    v.field("long_url_min", LongURLMin);
    v.field("long_url_weight", LongURLWeight);
    v.field("legit_keywords", LegitKeywords);
    v.field("legit_keyword_bonus", LegitKeywordBonus);
    v.field("login_keywords", LoginKeywords);
    v.field("non_login_bonus", NonLoginBonus);
    v.field("redirect_param_names", RedirectParamNames);
    v.field("internal_redirect_bonus", InternalRedirectBonus);
    v.field("mfa_keywords", MFAKeywords);
    v.field("mfa_bonus", MFABonus);
    v.field("script_ext", ScriptExt);
    v.field("script_ext_penalty", ScriptExtPenalty);
    v.field("high_assurance_tld_softening", HighAssuranceTldSoftening);
    v.field("restricted_brand_tld_context", RestrictedBrandTldContext);
    v.field("oidc_protocol_context", OidcProtocolContext);
    v.field("script_obfuscation_min_inline_b64_count", ScriptObfuscationMinInlineB64Count);
    v.field("script_obfuscation_min_inline_b64_len", ScriptObfuscationMinInlineB64Len);
    v.field("script_obfuscation_require_login", ScriptObfuscationRequireLogin);
    v.field("script_obfuscation_require_untrusted", ScriptObfuscationRequireUntrusted);
    v.field("atob_obfuscation_min_count", AtobObfuscationMinCount);
    v.field("atob_obfuscation_min_len", AtobObfuscationMinLen);
    v.field("script_obfuscation_volume_threshold", ScriptObfuscationVolumeThreshold);
    v.field("page_penalties", PagePenalties);
    v.field("file_url_high_fidelity_keep", FileURLHighFidelityKeep);
    v.field("brand_tokens", BrandTokens);
    v.field("brand_text_min_hits", BrandTextMinHits);
    v.field("social_brand_bonus", SocialBrandBonus);
    v.field("brand_assets_allow_tokens", BrandAssetsAllowTokens);
    v.field("brand_mismatch_suppress_on_federated", BrandMismatchSuppressOnFederated);
    v.field("brand_mismatch_min_federated_signals", BrandMismatchMinFederatedSignals);
    v.field("login_iframe_soften_min_federated_signals", LoginIframeSoftenMinFederatedSignals);
    v.field("login_iframe_soften_divisor", LoginIframeSoftenDivisor);
    v.field("brand_family_min_hits", BrandFamilyMinHits);
    v.field("brand_aggregator_min_families", BrandAggregatorMinFamilies);
    v.field("brand_aggregator_soften_divisor", BrandAggregatorSoftenDivisor);
    v.field("deep_app_bonus", DeepAppBonus);
    v.field("deep_app_min_first_party_hosts", DeepAppMinFirstPartyHosts);
    v.field("deep_app_max_third_party_hosts", DeepAppMaxThirdPartyHosts);
    v.field("legit_evidence", LegitEvidence);
    v.field("brand_families", BrandFamilies);
    v.field("site_brand_clusters", SiteBrandClusters);
    v.field("site_brand_cluster_bonus", SiteBrandClusterBonus);
    v.field("site_brand_cluster_min_hits", SiteBrandClusterMinHits);
    v.field("federated_bonus", FederatedBonus);
  }
};

// The "info_stealer" record.
struct InfoStealerConfig {
  bool Disabled = false;
  bool DebugLog = false;
  std::vector<std::string> AllowImagePrefixes;
  std::vector<std::string> AllowSigners;
  bool ContainmentEnabled = false;  // accepted; nothing reads it

  template <class V>
  void describe(V& v) {
    // An unnamed struct in Go: type errors print its whole type text.
    v.name(
        "struct { "
        R"(Disabled bool "json:\"disabled\""; )"
        R"(DebugLog bool "json:\"debug_log\""; )"
        R"(AllowImagePrefixes []string "json:\"allow_image_prefixes\""; )"
        R"(AllowSigners []string "json:\"allow_signers\""; )"
        R"(ContainmentEnabled bool "json:\"containment_enabled\"" )"
        "}");
    v.field("disabled", Disabled);
    v.field("debug_log", DebugLog);
    v.field("allow_image_prefixes", AllowImagePrefixes);
    v.field("allow_signers", AllowSigners);
    v.field("containment_enabled", ContainmentEnabled);
  }
};

// The policy file. A default-constructed record holds the file defaults:
// everything zero, false or empty except SafelinksDetectionEnabled (true) and
// SpeculativeAutopurgeRateLimitPerHour (10).
struct Policy {
  int64_t Version = 0;
  MLConfig ML;
  ThresholdsConfig Thresholds;
  AllowlistConfig Allowlist;
  // Absent (nullopt) when the file gives no list, so that "/config/webmail"
  // can answer null for it; an empty list in the file stays an empty list.
  std::optional<std::vector<std::string>> WebmailDomains;
  int64_t PurgeLookbackDays = 0;  // accepted; nothing reads it
  bool SafelinksDetectionEnabled = true;
  bool SpeculativeAutopurgeEnabled = false;
  int64_t SpeculativeAutopurgeRateLimitPerHour = 10;
  std::vector<std::string> TenantDomains;
  DenylistConfig Denylist;
  HeuristicsConfig Heuristics;
  FederatedBonusConfig FederatedBonus;
  std::map<std::string, std::string> RiskCategories;  // accepted; nothing reads it
  InfoStealerConfig InfoStealer;

  // Derived from the fields above when the record becomes a snapshot
  // (snapshotOf, which install uses); not part of the file. Null on a
  // record that was never made a snapshot.
  std::shared_ptr<const BrandTokenLists> Brands;

  template <class V>
  void describe(V& v) {
    // Its Go type, as type errors name it.
    v.name("main.Policy");
    v.field("version", Version);
    v.field("ml", ML);
    v.field("thresholds", Thresholds);
    v.field("allowlist", Allowlist);
    v.field("webmail_domains", WebmailDomains);
    v.field("purge_lookback_days", PurgeLookbackDays);
    v.field("safelinks_detection_enabled", SafelinksDetectionEnabled);
    v.field("speculative_autopurge_enabled", SpeculativeAutopurgeEnabled);
    v.field("speculative_autopurge_rate_limit_per_hour", SpeculativeAutopurgeRateLimitPerHour);
    v.field("tenant_domains", TenantDomains);
    v.field("denylist", Denylist);
    v.field("heuristics", Heuristics);
    v.field("federated_bonus", FederatedBonus);
    v.field("risk_categories", RiskCategories);
    v.field("info_stealer", InfoStealer);
  }
};
// Decodes a policy file's text onto the defaults. A top-level null gives the
// defaults; any other non-object, a syntax error or one ill-typed value is an
// error (the decoder's message).
base::Result<Policy> decodePolicy(std::string_view text);

// A brand token in the form the page scoring compares it in: trimmed and
// lower-cased.
std::string brandToken(std::string_view t);

// The brand tokens of `h` in comparable form.
BrandTokenLists makeBrandTokenLists(const HeuristicsConfig& h);

// `p` as the holder installs it: with the data derived from it, shared by
// every reader of the snapshot.
std::shared_ptr<const Policy> snapshotOf(Policy p);

}  // namespace records
