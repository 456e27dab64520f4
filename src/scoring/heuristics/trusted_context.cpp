// Trusted-signal context and legitimacy evidence: the trusted-context and
// legitimacy-bonus stages.
#include "scoring/heuristics/trusted_context.h"

#include "base/intmath.h"
#include "base/log.h"
#include "scoring/cloud_hosts.h"
#include "scoring/federation.h"
#include "scoring/host_match.h"
#include "scoring/url_stages.h"

namespace scoring {

namespace {

using records::LegitEvidenceConfig;
using records::PageSignals;

// One legitimacy row: applied when its condition holds and its bonus is not 0.
struct LegitRow {
  // Also receives the config, so a row can compare against a configured threshold.
  bool (*holds)(const PageSignals& s, const LegitEvidenceConfig& cfg);
  // The config entry read for this row; a value of 0 skips the row before its condition is tested.
  int64_t LegitEvidenceConfig::*bonus;
  const char* tag;
};

const LegitRow kLegitRows[] = {
    // The threshold as written: unset (0) lets every page meet it. The
    // hasLegitMarketingStack value of the trusted-context stage reads a threshold of 0 or less
    // as 3 instead; stored policies rely on both readings.
    {[](const PageSignals& s, const LegitEvidenceConfig& cfg) {
       return s.MarketingVendorCount >= cfg.MarketingVendorThreshold;
     },
     &LegitEvidenceConfig::MarketingStackBonus, "legit_marketing_stack"},
    {[](const PageSignals& s, const LegitEvidenceConfig&) { return s.HasCookieConsent; },
     &LegitEvidenceConfig::CookieConsentBonus, "legit_cookie_consent"},
    {[](const PageSignals& s, const LegitEvidenceConfig&) { return s.HasServiceWorker; },
     &LegitEvidenceConfig::ServiceWorkerBonus, "legit_service_worker"},
    {[](const PageSignals& s, const LegitEvidenceConfig&) { return s.HasMobileAppBanner; },
     &LegitEvidenceConfig::MobileBannerBonus, "legit_mobile_banner"},
    {[](const PageSignals& s, const LegitEvidenceConfig&) { return s.HasMobileDeeplinkMeta; },
     &LegitEvidenceConfig::MobileDeeplinkBonus, "legit_mobile_deeplink"},
    {[](const PageSignals& s, const LegitEvidenceConfig&) { return s.HasJSONLDOrg; },
     &LegitEvidenceConfig::SchemaOrgBonus, "legit_schema_org"},
    {[](const PageSignals& s, const LegitEvidenceConfig&) { return s.HasPaymentProcessor; },
     &LegitEvidenceConfig::PaymentProcessorBonus, "legit_payment_processor"},
    {[](const PageSignals& s, const LegitEvidenceConfig&) { return s.HasPWAManifest; },
     &LegitEvidenceConfig::PWAManifestBonus, "legit_pwa_manifest"},
    {[](const PageSignals& s, const LegitEvidenceConfig&) { return s.HasFrameworkDeploy; },
     &LegitEvidenceConfig::FrameworkDeployBonus, "legit_framework_deploy"},
    {[](const PageSignals& s, const LegitEvidenceConfig&) { return s.HasStructuredDataRich; },
     &LegitEvidenceConfig::StructuredDataRichBonus, "legit_structured_data_rich"},
};

// One advertising or monitoring bonus of the legitimacy-bonus stage: when the condition holds,
// the bonus (the key, or the default when the key is 0; no default: a 0
// adds nothing) is added with the tag, and the line is logged.
struct AdBonusRow {
  // Tested first; when it fails, the config is not read and nothing is logged.
  bool (*holds)(const PageSignals& s);
  int64_t LegitEvidenceConfig::*bonus;
  // Used only when the config entry is 0. A default of 0 still adds the tag and logs the line with
  // no weight.
  int64_t def;
  const char* tag;
  // Receives the bonus actually applied, whether from the key or the default.
  void (*log)(const ScoreContext& c, const PageSignals& s, int64_t bonus);
};

// The two ads-landing rows are exclusive through IsCleanAdsLanding. The with-login row's default
// of 0 means an unset key adds only its tag and line.
const AdBonusRow kAdBonusRows[] = {
    {[](const PageSignals& s) { return s.IsGoogleAdsLanding && s.IsCleanAdsLanding; },
     &LegitEvidenceConfig::GoogleAdsLandingBonus, -30, "google_ads_landing_clean",
     [](const ScoreContext& c, const PageSignals& s, int64_t bonus) {
       base::log::printf(
           "[SCORE] google_ads_landing_clean bonus applied to %s: %d (gclid=%v, params=%d)", c.host,
           bonus, s.HasGclid, s.GoogleAdsParamCount);
     }},
    {[](const PageSignals& s) { return s.IsGoogleAdsLanding && !s.IsCleanAdsLanding; },
     &LegitEvidenceConfig::GoogleAdsLandingWithLoginBonus, 0, "google_ads_landing_with_login",
     [](const ScoreContext& c, const PageSignals& s, int64_t) {
       base::log::printf("[SCORE] google_ads_landing_with_login on %s (gclid=%v, params=%d)",
                         c.host, s.HasGclid, s.GoogleAdsParamCount);
     }},
    {[](const PageSignals& s) { return s.IsHeavyMarketingSite; },
     &LegitEvidenceConfig::HeavyMarketingBonus, -15, "heavy_marketing_site",
     [](const ScoreContext& c, const PageSignals& s, int64_t bonus) {
       base::log::printf("[SCORE] heavy_marketing_site bonus applied to %s: %d (vendors=%d)",
                         c.host, bonus, s.HeavyMarketingVendorCount);
     }},
    {[](const PageSignals& s) { return s.HasAdInfrastructure; },
     &LegitEvidenceConfig::AdInfrastructureBonus, -20, "legit_ad_infrastructure",
     [](const ScoreContext& c, const PageSignals& s, int64_t bonus) {
       base::log::printf(
           "[LEGIT] ad_infrastructure bonus applied to %s: %d (SSPs=%d, verification=%v)", c.host,
           bonus, s.AdInfraSspCount, s.AdInfraHasVerification);
     }},
    {[](const PageSignals& s) { return s.HasAPMMonitoring; },
     &LegitEvidenceConfig::APMMonitoringBonus, -15, "legit_apm_monitoring",
     [](const ScoreContext& c, const PageSignals&, int64_t bonus) {
       base::log::printf("[LEGIT] apm_monitoring bonus applied to %s: %d", c.host, bonus);
     }},
    {[](const PageSignals& s) { return s.HasPrivacyConsentCMP; },
     &LegitEvidenceConfig::PrivacyConsentBonus, -12, "legit_privacy_consent",
     [](const ScoreContext& c, const PageSignals&, int64_t bonus) {
       base::log::printf("[LEGIT] privacy_consent bonus applied to %s: %d", c.host, bonus);
     }},
};

// A password shows either as the page-level flag or on any one form.
bool hasPasswordForm(const PageSignals& s) {
  if (s.HasPassword) return true;
  for (const auto& f : s.Forms) {
    if (f.HasPwd) return true;
  }
  return false;
}

// Any suspicious exfiltration disqualifies here, and any government impersonation does whatever
// its confidence.
bool cmsDisqualifies(const PageSignals& s) {
  return s.HasPhishingKitDom || s.IsMultiBrandPhishing || s.HasSuspiciousExfil ||
         s.HasBrowserInBrowser || s.HasOktaBrandImpersonation || s.HasAppleBrandImpersonation ||
         s.HasMetaFacebookImpersonation || s.HasGoogleGmailImpersonation ||
         s.HasMsEstsImpersonation || s.HasGovImpersonation || s.HasRandomHexSubdomain ||
         s.HasMultiHexInfra || s.HasSSOPathImpersonation || s.HasDeviceCodePhishing;
}

// Unlike the CMS rule, exfiltration counts only with at least one high-confidence entry.
// Government impersonation counts only through govDisqualifies, and blob-URL and hidden login
// flows are added.
bool commerceDisqualifies(const PageSignals& s, bool govDisqualifies) {
  return s.HasPhishingKitDom || (s.HasSuspiciousExfil && s.HighConfidenceExfilCount >= 1) ||
         s.HasBrowserInBrowser || s.HasOktaBrandImpersonation || s.HasAppleBrandImpersonation ||
         s.HasMetaFacebookImpersonation || s.HasGoogleGmailImpersonation ||
         s.HasMsEstsImpersonation || govDisqualifies || s.HasRandomHexSubdomain ||
         s.HasMultiHexInfra || s.HasSSOPathImpersonation || s.HasDeviceCodePhishing ||
         s.HasBlobUrlLogin || s.HasHiddenLoginFlow;
}

}  // namespace

// Applies the legitimacy rows directly to `heur` and returns how many applied. A null report
// returns 0 with `heur` untouched, and tags go out through `addTag` in table order.
int64_t applyLegitEvidenceBonuses(const PageSignals* sig, const LegitEvidenceConfig& cfg,
                                  const std::function<void(std::string_view)>& addTag,
                                  int64_t& heur) {
  if (sig == nullptr) return 0;
  const int64_t baseHeur = heur;
  int64_t count = 0;
  for (const LegitRow& row : kLegitRows) {
    const int64_t bonus = cfg.*row.bonus;
    if (bonus == 0 || !row.holds(*sig, cfg)) continue;
    // Bonuses are summed with base::wrapAdd, and the cap check below compares the total change
    // against the starting value.
    heur = base::wrapAdd(heur, bonus);
    addTag(row.tag);
    // The payment-processor row is recognised by its bonus member and also logs the processor
    // list.
    if (row.bonus == &LegitEvidenceConfig::PaymentProcessorBonus) {
      base::log::printf("[LEGIT] payment_processor detected on host: processors=%v",
                        records::listOrEmpty(sig->PaymentProcessors));
    }
    ++count;
  }
  const int64_t cap = cfg.MaxTotalLegitBonus;
  // Only a negative cap applies. For example, heur 10 with bonuses -20 and -15 gives -25, a change
  // of -35. With a cap of -30, heur becomes 10 + -30 = -20, and the count still reports 2 rows.
  if (cap < 0 && base::wrapSub(heur, baseHeur) < cap) heur = base::wrapAdd(baseHeur, cap);
  return count;
}

// Trusted context.
void stageTrustedContext(ScoreContext& c) {
  // Assumes a report is present.
  const PageSignals& s = *c.report();
  const records::HeuristicsConfig& h = c.cfg->Heuristics;
  TrustedContext& t = c.values<TrustedContext>();

  // Trusted only with a non-empty iframe eTLD+1 that is either on the IdP allowlist or the page's
  // own eTLD+1.
  t.loginIframeTrustedIdP =
      !s.LoginIframeXoETLD1.empty() &&
      (inList(s.LoginIframeXoETLD1, c.cfg->Allowlist.IdP) || s.LoginIframeXoETLD1 == c.etld1);
  t.hasPwdForm = hasPasswordForm(s);
  // A password form alone is not enough; the page must also look like a login.
  t.looksLoginHard = t.hasPwdForm && s.LooksLogin;
  t.isAzureStaticHost = hostHasSuffix(c.host, CloudHostSuffixes::kAzure);
  t.isAWSStaticHost = hostHasSuffix(c.host, CloudHostSuffixes::kAWS);
  t.isGCPStaticHost = hostHasSuffix(c.host, CloudHostSuffixes::kGCP);
  t.isCloudStaticHost = t.isAzureStaticHost || t.isAWSStaticHost || t.isGCPStaticHost;

  if (s.SocialBrandHits > 0) {
    // A configured 0 means the default of -6.
    c.addWeight(h.SocialBrandBonus != 0 ? h.SocialBrandBonus : -6);
    c.addTag("social_brand");
  }

  // Starts from countFederated. Each "google" or "apple" entry in OAuthProviders then adds weight,
  // a tag and 1 to fedCount, while other providers are ignored.
  t.fedCount = countFederated(&s);
  const auto& providers = records::listOrEmpty(s.OAuthProviders);
  if (!providers.empty()) {
    // A provider listed twice counts twice.
    for (const auto& p : providers) {
      if (p == "google") {
        c.addWeight(c.fb.google);
        c.addTag("federated_google");
        t.fedCount = base::wrapAdd(t.fedCount, 1);
      } else if (p == "apple") {
        c.addWeight(c.fb.apple);
        c.addTag("federated_apple");
        t.fedCount = base::wrapAdd(t.fedCount, 1);
      }
    }
  } else {
    // Used only when the provider list is absent or empty. These flags add weight and tags, but
    // they leave fedCount unchanged.
    if (s.FederatedGoogleButton || s.FederatedGoogleGIS || s.OAuthGoogle) {
      c.addWeight(c.fb.google);
      c.addTag("federated_google");
    }
    if (s.FederatedAppleButton) {
      c.addWeight(c.fb.apple);
      c.addTag("federated_apple");
    }
  }

  t.hasSameSiteOAuth =
      s.HasOAuthSameSite || oauthSameSite(c.etld1, c.parsedURL(), h.RedirectParamNames);
  if (t.hasSameSiteOAuth) {
    c.addWeight(c.fb.oauthSameSite);
    c.addTag("oauth_same_site");
  }

  // Changes c.heur directly; the rows' tags are added through the context.
  t.legitEvidenceCount = applyLegitEvidenceBonuses(
      &s, h.LegitEvidence, [&c](std::string_view tag) { c.addTag(tag); }, c.heur);

  t.hasSocialBrand = s.SocialBrandHits > 0;
  const int64_t threshold =
      h.LegitEvidence.MarketingVendorThreshold > 0 ? h.LegitEvidence.MarketingVendorThreshold : 3;
  // For example, with 2 vendors and a threshold left at 0, legit_marketing_stack was added above
  // but this flag stays false.
  t.hasLegitMarketingStack = s.MarketingVendorCount >= threshold;

  t.cmsHasDisqualifyingThreat = cmsDisqualifies(s);
  // Only the exact lower-case texts "medium" and "high" count; "High" or "low" do not.
  t.govImpersonationDisqualifies =
      s.HasGovImpersonation &&
      (s.GovImpersonationConfidence == "medium" || s.GovImpersonationConfidence == "high");
  t.commerceHasDisqualifyingThreat = commerceDisqualifies(s, t.govImpersonationDisqualifies);
  t.strongPhishForTldContext = strongPhishingSignal(&s);
  // Set only after every field above has been written.
  t.made = true;
}

// Legitimacy bonuses. Not counted in legitEvidenceCount, not capped.
void stageLegitimacyBonuses(ScoreContext& c) {
  const PageSignals& s = *c.report();
  const LegitEvidenceConfig& cfg = c.cfg->Heuristics.LegitEvidence;
  for (const AdBonusRow& row : kAdBonusRows) {
    // Each row is tested on its own, so several bonuses can apply to one page.
    if (!row.holds(s)) continue;
    const int64_t key = cfg.*row.bonus;
    // A non-zero key wins over the default, even when it is positive.
    const int64_t bonus = key != 0 ? key : row.def;
    c.addWeight(bonus);
    c.addTag(row.tag);
    row.log(c, s, bonus);
  }
}

}  // namespace scoring
