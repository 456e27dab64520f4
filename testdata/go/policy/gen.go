// Prints the texts of Go's strict decoder for a policy file that is wrong in
// one place, for tests/records/policy_test.cpp.
//
//	cd testdata/go/policy && go run gen.go > type_errors.txt
//
// The record below is the policy file's Go record: its field names, types
// and tags, its five named record types and its unnamed nested records
// (whose type errors print the whole struct type text). Each line is one
// JSON object: "path" (the key path of the wrong value, "" for the whole
// document), "doc" (the document) and "want" (Go's error text).
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"reflect"
	"strings"
)

type HighAssuranceTldSofteningConfig struct {
	Enabled                bool     `json:"enabled"`
	Suffixes               []string `json:"suffixes"`
	SofteningWeight        int64    `json:"softening_weight"`
	BackoffOnStrongSignals bool     `json:"backoff_on_strong_signals"`
}

type RestrictedBrandTldContextConfig struct {
	Enabled                   bool     `json:"enabled"`
	Suffixes                  []string `json:"suffixes"`
	SuppressImpersonationTags bool     `json:"suppress_impersonation_tags"`
	SoftenML                  bool     `json:"soften_ml"`
	SofteningWeight           int64    `json:"softening_weight"`
	BackoffOnStrongSignals    bool     `json:"backoff_on_strong_signals"`
}

type OidcProtocolContextConfig struct {
	Enabled    bool  `json:"enabled"`
	MinMarkers int64 `json:"min_markers"`
}

type GraceWindowSuppressionConfig struct {
	Enabled                         bool     `json:"enabled"`
	MinTrustedSignals               int64    `json:"min_trusted_signals"`
	SuppressOnSocialBrand           []string `json:"suppress_on_social_brand"`
	SuppressOnDeepFirstParty        []string `json:"suppress_on_deep_first_party"`
	SuppressOnFederatedSSO          []string `json:"suppress_on_federated_sso"`
	SuppressOnLegitTier1            []string `json:"suppress_on_legit_tier1"`
	SuppressOnLegitEvidence         []string `json:"suppress_on_legit_evidence"`
	MinLegitEvidenceCount           int64    `json:"min_legit_evidence_count"`
	SuppressOnLegitMarketingStack   []string `json:"suppress_on_legit_marketing_stack"`
	SuppressOnCmsFirstParty         []string `json:"suppress_on_cms_first_party"`
	SuppressOnKnownCommercePlatform []string `json:"suppress_on_known_commerce_platform"`
}

type LegitEvidenceConfig struct {
	MarketingVendorThreshold             int64                        `json:"marketing_vendor_threshold"`
	MarketingStackBonus                  int64                        `json:"marketing_stack_bonus"`
	CookieConsentBonus                   int64                        `json:"cookie_consent_bonus"`
	ServiceWorkerBonus                   int64                        `json:"service_worker_bonus"`
	MobileBannerBonus                    int64                        `json:"mobile_banner_bonus"`
	MobileDeeplinkBonus                  int64                        `json:"mobile_deeplink_bonus"`
	SchemaOrgBonus                       int64                        `json:"schema_org_bonus"`
	PaymentProcessorBonus                int64                        `json:"payment_processor_bonus"`
	MaxTotalLegitBonus                   int64                        `json:"max_total_legit_bonus"`
	BrandMismatchSuppressOnLegit         bool                         `json:"brand_mismatch_suppress_on_legit"`
	BrandMismatchMinLegitSignals         int64                        `json:"brand_mismatch_min_legit_signals"`
	LoginOnUntrustedSoftenOnLegit        bool                         `json:"login_on_untrusted_soften_on_legit"`
	LoginOnUntrustedMinLegitSignals      int64                        `json:"login_on_untrusted_min_legit_signals"`
	LoginOnUntrustedSoftenDivisor        int64                        `json:"login_on_untrusted_soften_divisor"`
	LoginOnUntrustedSoftenNoCredentials  bool                         `json:"login_on_untrusted_soften_no_credentials"`
	LoginOnUntrustedNoCredentialsDivisor int64                        `json:"login_on_untrusted_no_credentials_divisor"`
	LoginOnUntrustedSoftenCmsDivisor     int64                        `json:"login_on_untrusted_soften_cms_divisor"`
	GoogleAdsLandingBonus                int64                        `json:"google_ads_landing_bonus"`
	GoogleAdsLandingWithLoginBonus       int64                        `json:"google_ads_landing_with_login_bonus"`
	HeavyMarketingBonus                  int64                        `json:"heavy_marketing_bonus"`
	AdInfrastructureBonus                int64                        `json:"ad_infrastructure_bonus"`
	AdInfrastructureMinSSPs              int64                        `json:"ad_infrastructure_min_ssps"`
	APMMonitoringBonus                   int64                        `json:"apm_monitoring_bonus"`
	PrivacyConsentBonus                  int64                        `json:"privacy_consent_bonus"`
	PWAManifestBonus                     int64                        `json:"pwa_manifest_bonus"`
	FrameworkDeployBonus                 int64                        `json:"framework_deploy_bonus"`
	StructuredDataRichBonus              int64                        `json:"structured_data_rich_bonus"`
	GraceWindowSuppression               GraceWindowSuppressionConfig `json:"grace_window_suppression"`
}

type Policy struct {
	Version int64 `json:"version"`
	ML      struct {
		Enabled    bool  `json:"enabled"`
		MLBoostMax int64 `json:"ml_boost_max"`
		FailOpen   bool  `json:"fail_open"`
	} `json:"ml"`
	Thresholds struct {
		Block int64 `json:"block"`
		Warn  int64 `json:"warn"`
	} `json:"thresholds"`
	Allowlist struct {
		ETLDPlusOne      []string `json:"etld_plus_one"`
		IdP              []string `json:"idp"`
		AllowSuffix      []string `json:"allow_suffix"`
		FilePathPrefixes []string `json:"file_path_prefixes"`
	} `json:"allowlist"`
	WebmailDomains                       []string `json:"webmail_domains"`
	PurgeLookbackDays                    int64    `json:"purge_lookback_days"`
	SafelinksDetectionEnabled            bool     `json:"safelinks_detection_enabled"`
	SpeculativeAutopurgeEnabled          bool     `json:"speculative_autopurge_enabled"`
	SpeculativeAutopurgeRateLimitPerHour int64    `json:"speculative_autopurge_rate_limit_per_hour"`
	TenantDomains                        []string `json:"tenant_domains"`
	Denylist                             struct {
		Domains       []string `json:"domains"`
		KeywordsInURL []string `json:"keywords_in_url"`
	} `json:"denylist"`
	Heuristics struct {
		LongURLMin                           int64                           `json:"long_url_min"`
		LongURLWeight                        int64                           `json:"long_url_weight"`
		LegitKeywords                        []string                        `json:"legit_keywords"`
		LegitKeywordBonus                    int64                           `json:"legit_keyword_bonus"`
		LoginKeywords                        []string                        `json:"login_keywords"`
		NonLoginBonus                        int64                           `json:"non_login_bonus"`
		RedirectParamNames                   []string                        `json:"redirect_param_names"`
		InternalRedirectBonus                int64                           `json:"internal_redirect_bonus"`
		MFAKeywords                          []string                        `json:"mfa_keywords"`
		MFABonus                             int64                           `json:"mfa_bonus"`
		ScriptExt                            []string                        `json:"script_ext"`
		ScriptExtPenalty                     int64                           `json:"script_ext_penalty"`
		HighAssuranceTldSoftening            HighAssuranceTldSofteningConfig `json:"high_assurance_tld_softening"`
		RestrictedBrandTldContext            RestrictedBrandTldContextConfig `json:"restricted_brand_tld_context"`
		OidcProtocolContext                  OidcProtocolContextConfig       `json:"oidc_protocol_context"`
		ScriptObfuscationMinInlineB64Count   int64                           `json:"script_obfuscation_min_inline_b64_count"`
		ScriptObfuscationMinInlineB64Len     int64                           `json:"script_obfuscation_min_inline_b64_len"`
		ScriptObfuscationRequireLogin        bool                            `json:"script_obfuscation_require_login"`
		ScriptObfuscationRequireUntrusted    bool                            `json:"script_obfuscation_require_untrusted"`
		AtobObfuscationMinCount              int64                           `json:"atob_obfuscation_min_count"`
		AtobObfuscationMinLen                int64                           `json:"atob_obfuscation_min_len"`
		ScriptObfuscationVolumeThreshold     int64                           `json:"script_obfuscation_volume_threshold"`
		PagePenalties                        map[string]int64                `json:"page_penalties"`
		FileURLHighFidelityKeep              []string                        `json:"file_url_high_fidelity_keep"`
		BrandTokens                          []string                        `json:"brand_tokens"`
		BrandTextMinHits                     int64                           `json:"brand_text_min_hits"`
		SocialBrandBonus                     int64                           `json:"social_brand_bonus"`
		BrandAssetsAllowTokens               []string                        `json:"brand_assets_allow_tokens"`
		BrandMismatchSuppressOnFederated     bool                            `json:"brand_mismatch_suppress_on_federated"`
		BrandMismatchMinFederatedSignals     int64                           `json:"brand_mismatch_min_federated_signals"`
		LoginIframeSoftenMinFederatedSignals int64                           `json:"login_iframe_soften_min_federated_signals"`
		LoginIframeSoftenDivisor             int64                           `json:"login_iframe_soften_divisor"`
		BrandFamilyMinHits                   int64                           `json:"brand_family_min_hits"`
		BrandAggregatorMinFamilies           int64                           `json:"brand_aggregator_min_families"`
		BrandAggregatorSoftenDivisor         int64                           `json:"brand_aggregator_soften_divisor"`
		DeepAppBonus                         int64                           `json:"deep_app_bonus"`
		DeepAppMinFirstPartyHosts            int64                           `json:"deep_app_min_first_party_hosts"`
		DeepAppMaxThirdPartyHosts            int64                           `json:"deep_app_max_third_party_hosts"`
		LegitEvidence                        LegitEvidenceConfig             `json:"legit_evidence"`
		BrandFamilies                        map[string][]string             `json:"brand_families"`
		SiteBrandClusters                    map[string][]string             `json:"site_brand_clusters"`
		SiteBrandClusterBonus                int64                           `json:"site_brand_cluster_bonus"`
		SiteBrandClusterMinHits              int64                           `json:"site_brand_cluster_min_hits"`
		FederatedBonus                       struct {
			Google        int64 `json:"google"`
			Microsoft     int64 `json:"microsoft"`
			Apple         int64 `json:"apple"`
			OAuthSameSite int64 `json:"oauth_same_site"`
		} `json:"federated_bonus"`
	} `json:"heuristics"`
	FederatedBonus struct {
		Google        int64 `json:"google"`
		Microsoft     int64 `json:"microsoft"`
		Apple         int64 `json:"apple"`
		OAuthSameSite int64 `json:"oauth_same_site"`
	} `json:"federated_bonus"`
	RiskCategories map[string]string `json:"risk_categories"`
	InfoStealer    struct {
		Disabled           bool     `json:"disabled"`
		DebugLog           bool     `json:"debug_log"`
		AllowImagePrefixes []string `json:"allow_image_prefixes"`
		AllowSigners       []string `json:"allow_signers"`
		ContainmentEnabled bool     `json:"containment_enabled"`
	} `json:"info_stealer"`
}

var out = json.NewEncoder(os.Stdout)

func emit(v map[string]string) {
	out.SetEscapeHTML(false)
	if err := out.Encode(v); err != nil {
		panic(err)
	}
}

// nest wraps `value` in one object per key of `path`.
func nest(path []string, value string) string {
	doc := value
	for i := len(path) - 1; i >= 0; i-- {
		doc = fmt.Sprintf("{%q:%s}", path[i], doc)
	}
	return doc
}

func reject(path, doc string) {
	var p Policy
	err := json.Unmarshal([]byte(doc), &p)
	if err == nil {
		panic("accepted: " + doc)
	}
	emit(map[string]string{"path": path, "doc": doc, "want": err.Error()})
}

// walk writes, for every field of the record type t under `path`, a
// document where that field holds a string (wrong for every field of the
// policy: none is a plain string); a record given as a string prints its
// type text.
func walk(t reflect.Type, path []string) {
	for i := 0; i < t.NumField(); i++ {
		f := t.Field(i)
		key := f.Tag.Get("json")
		p := append(append([]string{}, path...), key)
		reject(strings.Join(p, "."), nest(p, `"x"`))
		if f.Type.Kind() == reflect.Struct {
			walk(f.Type, p)
		}
	}
}

func main() {
	walk(reflect.TypeOf(Policy{}), nil)
	// Whole documents of another kind, and values of other wrong kinds.
	others := []struct{ path, doc string }{
		{"", `[]`},
		{"", `"x"`},
		{"", `1`},
		{"", `true`},
		{"ml.ml_boost_max", `{"ml":{"ml_boost_max":30.0}}`},
		{"ml.ml_boost_max", `{"ml":{"ml_boost_max":3e1}}`},
		{"ml.ml_boost_max", `{"ML":{"ML_BOOST_MAX":"30"}}`},
		{"version", `{"version":9223372036854775808}`},
		{"version", `{"version":-9223372036854775809}`},
		{"ml.enabled", `{"ml":{"enabled":1}}`},
		{"thresholds", `{"thresholds":[80,40]}`},
		{"thresholds.warn", `{"version":2,"ml":{"enabled":true},"thresholds":{"warn":{}}}`},
		{"tenant_domains", `{"tenant_domains":["a.com",3]}`},
		{"tenant_domains", `{"tenant_domains":["a.com",null,{}]}`},
		{"heuristics.page_penalties", `{"heuristics":{"page_penalties":{"a":"5"}}}`},
		{"heuristics.page_penalties", `{"heuristics":{"page_penalties":{"a":1.5}}}`},
		{"heuristics.page_penalties", `{"heuristics":{"page_penalties":[1]}}`},
		{"heuristics.brand_families", `{"heuristics":{"brand_families":{"a":[1]}}}`},
		{"heuristics.site_brand_clusters", `{"heuristics":{"site_brand_clusters":{"a":"b"}}}`},
		{"risk_categories", `{"risk_categories":{"a":1}}`},
		{"heuristics.legit_evidence.grace_window_suppression.suppress_on_social_brand",
			`{"heuristics":{"legit_evidence":{"grace_window_suppression":{"suppress_on_social_brand":[true]}}}}`},
		{"heuristics.federated_bonus.google", `{"heuristics":{"federated_bonus":{"google":false}}}`},
		{"info_stealer.allow_signers", `{"info_stealer":{"allow_signers":{"a":"b"}}}`},
		// Only the first error counts; decoding goes on past it.
		{"version", `{"version":"1","ml":{"ml_boost_max":"2"}}`},
		{"ml.fail_open", `{"ml":{"ml_boost_max":2,"fail_open":"no"},"thresholds":"x"}`},
	}
	for _, o := range others {
		reject(o.path, o.doc)
	}
}
