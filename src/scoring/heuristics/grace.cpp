// The grace window: the trusted-signal context of one call, the nine
// suppression rules, and the three grace tests over the request's values.
#include "scoring/heuristics/grace.h"

#include <algorithm>

#include "base/intmath.h"
#include "base/log.h"
#include "base/strings.h"
#include "scoring/heuristics/trusted_context.h"
#include "scoring/host_match.h"

namespace scoring {

namespace {

// Whether a list entry equals the name once both are lower-cased.
bool listed(std::string_view name, const std::vector<std::string>& list) {
  // The name is lower-cased once, and each entry is lower-cased per comparison, so matching
  // ignores case on both sides.
  const std::string lower = base::toLower(name);
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& e) { return base::toLower(e) == lower; });
}

// These are the phishing-infrastructure flags that stop same-site OAuth alone from granting grace.
// The tier-1 legitimacy flags are not among them.
bool anyThreat(const TrustedSignalContext& x) {
  return x.HasRandomHexSubdomain || x.HasMultiHexInfra || x.HasSSOPathImpersonation ||
         x.HasAppleBrandImpersonation || x.HasOktaBrandImpersonation || x.HasLocalhostProbing ||
         x.HasAmazonMidwayImpersonation || x.HasMetaFacebookImpersonation ||
         x.HasGoogleGmailImpersonation || x.HasLinkedInImpersonation || x.HasMsEstsImpersonation ||
         x.HasClientSideCaptchaGate || x.HasCrossOriginCredRedirect ||
         x.HasInvisibleUnicodeObfusc || x.HasCajipayCloudkeeper || x.HasDeviceCodePhishing ||
         x.HasDeviceCodeStructuralPattern || x.HasMsUserCodeOffMsDomain ||
         x.HasDeviceCodeCopyAffordance || x.HasDeceptiveTitle || x.HasGovImpersonation ||
         x.HasMalvertisingTssFunnel || x.HasIframeShellKit || x.HasDocumentRewritePhish ||
         x.HasCharCodeApiConstruction || x.HasCaptchaGatePostHidden;
}

const records::GraceWindowSuppressionConfig& graceConfig(const ScoreContext& c) {
  return c.cfg->Heuristics.LegitEvidence.GraceWindowSuppression;
}

}  // namespace

// With a null report, only the two counts are set; every flag keeps its default, and the total is
// not computed here.
TrustedSignalContext computeTrustedSignalContext(const records::PageSignals* sig, int64_t fedCount,
                                                 int64_t legitEvidenceCount,
                                                 bool hasDeepFirstPartyAssets, bool hasSocialBrand,
                                                 bool hasLegitMarketingStack) {
  TrustedSignalContext x;
  x.FederatedCount = fedCount;
  x.LegitEvidenceCount = legitEvidenceCount;
  if (sig == nullptr) return x;
  const records::PageSignals& s = *sig;
  // A social brand comes from either the caller or at least one social-brand hit in the report.
  x.HasSocialBrand = hasSocialBrand || s.SocialBrandHits > 0;
  x.HasDeepFirstParty = hasDeepFirstPartyAssets;
  x.HasLegitMarketingStack = hasLegitMarketingStack;
  x.HasFederatedGoogle = s.FederatedGoogleButton || s.FederatedGoogleGIS || s.OAuthGoogle;
  x.HasFederatedApple = s.FederatedAppleButton;

  const bool impersonation = s.HasLinkedInImpersonation || s.HasAppleBrandImpersonation ||
                             s.HasGoogleGmailImpersonation || s.HasMetaFacebookImpersonation ||
                             s.HasMsEstsImpersonation;
  // Any major-brand impersonation cancels federated Google and Apple signals. This happens before
  // the total below is summed, so revoked signals add nothing to it.
  if (impersonation && (x.HasFederatedGoogle || x.HasFederatedApple)) {
    base::log::printf(
        "[TRUST] Revoking federated SSO signals (google=%v, apple=%v) due to brand impersonation "
        "(linkedin=%v, apple_brand=%v, google_gmail=%v, meta_fb=%v, ms_ests=%v)",
        x.HasFederatedGoogle, x.HasFederatedApple, s.HasLinkedInImpersonation,
        s.HasAppleBrandImpersonation, s.HasGoogleGmailImpersonation, s.HasMetaFacebookImpersonation,
        s.HasMsEstsImpersonation);
    x.HasFederatedGoogle = false;
    x.HasFederatedApple = false;
  }

  x.HasOAuthSameSite = s.HasOAuthSameSite;
  x.HasRandomHexSubdomain = s.HasRandomHexSubdomain;
  x.HasMultiHexInfra = s.HasMultiHexInfra;
  x.HasSSOPathImpersonation = s.HasSSOPathImpersonation;
  x.HasAppleBrandImpersonation = s.HasAppleBrandImpersonation;
  x.HasOktaBrandImpersonation = s.HasOktaBrandImpersonation;
  x.HasLocalhostProbing = s.HasLocalhostProbing;
  x.HasAmazonMidwayImpersonation = s.HasAmazonMidwayImpersonation;
  x.HasMetaFacebookImpersonation = s.HasMetaFacebookImpersonation;
  x.HasGoogleGmailImpersonation = s.HasGoogleGmailImpersonation;
  x.HasLinkedInImpersonation = s.HasLinkedInImpersonation;
  x.HasMsEstsImpersonation = s.HasMsEstsImpersonation;
  x.HasClientSideCaptchaGate = s.HasClientSideCaptchaGate;
  x.HasCrossOriginCredRedirect = s.HasCrossOriginCredRedirect;
  x.HasInvisibleUnicodeObfusc = s.HasInvisibleUnicodeObfuscation;
  // Three separate report signals fold into one threat flag.
  x.HasCajipayCloudkeeper =
      s.HasCajipayCloudkeeper || s.HasCajipayGateway || s.HasCloudkeeperIframe;
  x.HasDeviceCodePhishing = s.HasDeviceCodePhishing;
  x.HasDeviceCodeStructuralPattern = s.HasDeviceCodeStructuralPattern;
  x.HasMsUserCodeOffMsDomain = s.HasMsUserCodeOffMsDomain;
  x.HasDeviceCodeCopyAffordance = s.HasDeviceCodeCopyAffordance;
  x.HasDeceptiveTitle = s.HasDeceptiveTitle;
  x.HasGovImpersonation = s.HasGovImpersonation;
  x.HasMalvertisingTssFunnel = s.HasMalvertisingTssFunnel;
  x.HasIframeShellKit = s.IframeShellKit;
  x.HasDocumentRewritePhish = s.HasDocumentRewritePhish;
  x.HasCharCodeApiConstruction = s.HasCharCodeApiConstruction;
  x.HasCaptchaGatePostHidden = s.HasCaptchaGatePostHidden;
  x.HasAdInfrastructure = s.HasAdInfrastructure;
  x.HasAPMMonitoring = s.HasAPMMonitoring;
  x.HasPrivacyConsentCMP = s.HasPrivacyConsentCMP;
  // Tier 1 is derived from its three parts and is not counted in the total below.
  x.HasLegitTier1 = x.HasAdInfrastructure || x.HasAPMMonitoring || x.HasPrivacyConsentCMP;

  // Each of the six trust flags adds one, then the legitimate-evidence count is added. For
  // example, a social brand plus federated Google with legitimate evidence 3 gives 2 + 3 = 5.
  const int64_t present = int64_t{x.HasSocialBrand} + int64_t{x.HasDeepFirstParty} +
                          int64_t{x.HasLegitMarketingStack} + int64_t{x.HasFederatedGoogle} +
                          int64_t{x.HasFederatedApple} + int64_t{x.HasOAuthSameSite};
  x.TotalTrustedSignals = base::wrapAdd(present, x.LegitEvidenceCount);
  return x;
}

bool shouldSuppressHeuristic(std::string_view name, const TrustedSignalContext& x,
                             const records::GraceWindowSuppressionConfig& cfg) {
  // A disabled window never suppresses. A positive MinTrustedSignals also withholds every rule
  // until the total reaches it.
  if (!cfg.Enabled) return false;
  if (cfg.MinTrustedSignals > 0 && x.TotalTrustedSignals < cfg.MinTrustedSignals) return false;
  // The rules are tried in order and the first match returns true. Each needs both its signal and
  // the name in that rule's list.
  if (x.HasSocialBrand && listed(name, cfg.SuppressOnSocialBrand)) {
    base::log::printf("[GRACE] Suppressing %s due to social_brand signal", name);
    return true;
  }
  if (x.HasDeepFirstParty && listed(name, cfg.SuppressOnDeepFirstParty)) {
    base::log::printf("[GRACE] Suppressing %s due to deep_first_party_assets signal", name);
    return true;
  }
  // This rule is entered only when its list is non-empty. The threat override applies only when
  // same-site OAuth is the sole federated signal, so federated Google or Apple bypasses it.
  if ((x.HasFederatedGoogle || x.HasFederatedApple || x.HasOAuthSameSite) &&
      !cfg.SuppressOnFederatedSSO.empty()) {
    const bool sameSiteOnly = x.HasOAuthSameSite && !x.HasFederatedGoogle && !x.HasFederatedApple;
    // An override only skips this rule. The tier-1, legitimate-evidence and marketing-stack rules
    // below are still tried.
    if (sameSiteOnly && anyThreat(x)) {
      base::log::printf(
          "[GRACE] NOT suppressing %s - oauth_same_site overridden by phishing infrastructure "
          "(hex_subdomain=%v, multi_hex=%v, sso_path=%v, apple_brand=%v, okta_brand=%v, "
          "meta_fb=%v, google_gmail=%v, ms_ests=%v, localhost_probe=%v, amazon_midway=%v, "
          "captcha_gate=%v, deceptive_title=%v, cajipay=%v, device_code=%v, "
          "gov_impersonation=%v, iframe_shell=%v, doc_rewrite=%v, charcode_api=%v, "
          "captcha_post_hidden=%v)",
          name, x.HasRandomHexSubdomain, x.HasMultiHexInfra, x.HasSSOPathImpersonation,
          x.HasAppleBrandImpersonation, x.HasOktaBrandImpersonation, x.HasMetaFacebookImpersonation,
          x.HasGoogleGmailImpersonation, x.HasMsEstsImpersonation, x.HasLocalhostProbing,
          x.HasAmazonMidwayImpersonation, x.HasClientSideCaptchaGate, x.HasDeceptiveTitle,
          x.HasCajipayCloudkeeper, x.HasDeviceCodePhishing, x.HasGovImpersonation,
          x.HasIframeShellKit, x.HasDocumentRewritePhish, x.HasCharCodeApiConstruction,
          x.HasCaptchaGatePostHidden);
    } else if (listed(name, cfg.SuppressOnFederatedSSO)) {
      base::log::printf("[GRACE] Suppressing %s due to %s signal", name,
                        sameSiteOnly ? "oauth_same_site" : "federated SSO");
      return true;
    }
  }
  if (x.HasLegitTier1 && listed(name, cfg.SuppressOnLegitTier1)) {
    // When several tier-1 signals are present, the log names ad infrastructure first, then APM,
    // then privacy consent. The decision itself is the same either way.
    const char* reason = x.HasAdInfrastructure ? "legit_ad_infrastructure"
                         : x.HasAPMMonitoring  ? "legit_apm_monitoring"
                                               : "legit_privacy_consent";
    base::log::printf("[GRACE] Suppressing %s due to %s signal", name, reason);
    return true;
  }
  // A zero or negative minimum turns this rule off instead of matching every count.
  if (cfg.MinLegitEvidenceCount > 0 && x.LegitEvidenceCount >= cfg.MinLegitEvidenceCount &&
      listed(name, cfg.SuppressOnLegitEvidence)) {
    base::log::printf("[GRACE] Suppressing %s due to legit evidence count (%d >= %d)", name,
                      x.LegitEvidenceCount, cfg.MinLegitEvidenceCount);
    return true;
  }
  if (x.HasLegitMarketingStack && listed(name, cfg.SuppressOnLegitMarketingStack)) {
    base::log::printf("[GRACE] Suppressing %s due to legit_marketing_stack signal", name);
    return true;
  }
  return false;
}

// Returns false until the trusted-context stage has marked its values made. The signal context is
// rebuilt from the report on every call.
bool graceSuppressed(ScoreContext& c, std::string_view name, bool hasDeepFirstParty) {
  const TrustedContext& t = c.values<TrustedContext>();
  if (!t.made) return false;
  return shouldSuppressHeuristic(
      name,
      computeTrustedSignalContext(c.report(), t.fedCount, t.legitEvidenceCount, hasDeepFirstParty,
                                  t.hasSocialBrand, t.hasLegitMarketingStack),
      graceConfig(c));
}

// The CMS test ignores MinTrustedSignals and the trusted-signal rules. It needs the window
// enabled, a CMS first-party login, no disqualifying threat recorded by the trusted stage, and the
// name in the CMS list, matched with inList. It reads c.report() unchecked, so a report must be
// present.
bool cmsGraceSuppressed(ScoreContext& c, std::string_view name) {
  const TrustedContext& t = c.values<TrustedContext>();
  if (!t.made) return false;
  const auto& cfg = graceConfig(c);
  return cfg.Enabled && c.report()->HasCmsFirstPartyLogin && !t.cmsHasDisqualifyingThreat &&
         inList(name, cfg.SuppressOnCmsFirstParty);
}

// This mirrors the CMS test, using the commerce-platform flag, the commerce threat flag and the
// commerce list.
bool commerceGraceSuppressed(ScoreContext& c, std::string_view name) {
  const TrustedContext& t = c.values<TrustedContext>();
  if (!t.made) return false;
  const auto& cfg = graceConfig(c);
  return cfg.Enabled && c.report()->HasKnownCommercePlatform && !t.commerceHasDisqualifyingThreat &&
         inList(name, cfg.SuppressOnKnownCommercePlatform);
}

// Window, and any value outside the three cases, falls through to the general grace window.
bool graceWithholds(ScoreContext& c, Grace kind, std::string_view name) {
  switch (kind) {
    case Grace::Cms:
      return cmsGraceSuppressed(c, name);
    case Grace::Commerce:
      return commerceGraceSuppressed(c, name);
    case Grace::Window:
      break;
  }
  return graceSuppressed(c, name);
}

}  // namespace scoring
