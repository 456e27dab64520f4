// Brand and login heuristics.
#include "scoring/heuristics/brand_login.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "base/intmath.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/url_redaction.h"
#include "scoring/brand_assets.h"
#include "scoring/cloud_hosts.h"
#include "scoring/federation.h"
#include "scoring/heuristics/grace.h"
#include "scoring/heuristics/trusted_context.h"
#include "scoring/host_match.h"

namespace scoring {

namespace {

using records::PageSignals;

// A key that reads 0 or less as its default.
int64_t orDefault(int64_t v, int64_t def) { return v > 0 ? v : def; }

// The brand tokens of the request's policy snapshot, made when it was
// installed; a record that was never installed (one a caller built itself)
// has them made here.
std::shared_ptr<const records::BrandTokenLists> brandTokenLists(const records::Policy& cfg) {
  // A snapshot with Brands set reuses those lists; otherwise the lists are built anew on each
  // call, so every stage in a request builds its own copy.
  if (cfg.Brands) return cfg.Brands;
  return std::make_shared<const records::BrandTokenLists>(
      records::makeBrandTokenLists(cfg.Heuristics));
}

// The first non-empty token that text (lower case) contains; empty when
// none does.
std::string_view firstBrandToken(std::string_view text, const std::vector<std::string>& tokens) {
  // Tokens are tried in list order and the first contained one wins; with tokens [goog, google],
  // the text "google" returns "goog".
  for (const auto& t : tokens) {
    if (!t.empty() && text.find(t) != std::string_view::npos) return t;
  }
  return {};
}

}  // namespace

// Restricted brand TLD context, OIDC protocol context.
void stageBrandTldOidcContext(ScoreContext& c) {
  // Reads strongPhishForTldContext from TrustedContext, which stays false if that record was never
  // set, and fills the BrandLogin flags that later brand stages read.
  const auto& h = c.cfg->Heuristics;
  const TrustedContext& t = c.values<TrustedContext>();
  BrandLogin& b = c.values<BrandLogin>();
  const auto& rb = h.RestrictedBrandTldContext;
  b.isRestrictedBrandTld = rb.Enabled && hostHasSuffix(c.host, rb.Suffixes);
  // A strong phishing signal cancels the safe state only when backoff is enabled;
  // isRestrictedBrandTld itself stays set, and that case is logged.
  b.isRestrictedBrandTldSafe =
      b.isRestrictedBrandTld && !(rb.BackoffOnStrongSignals && t.strongPhishForTldContext);
  if (b.isRestrictedBrandTld && !b.isRestrictedBrandTldSafe) {
    base::log::printf(
        "[SCORE] restricted_brand_tld_context backed off on %s - strong phishing signal present "
        "(compromised-host/spoofing posture); full score stands",
        c.host);
  }
  b.suppressImpersonationOnBrandTld = b.isRestrictedBrandTldSafe && rb.SuppressImpersonationTags;

  // Reset first, so a disabled OIDC context leaves the flag false.
  b.hasCoherentOidcAuth = false;
  if (h.OidcProtocolContext.Enabled) {
    const OidcAuthEndpoint oidc = looksLikeOidcAuthEndpoint(c.parsedURL());
    // A MinMarkers of 0 or less means 4. Example: response_type, client_id, redirect_uri and state
    // give 4 markers and pass, but only when no strong phishing signal is present.
    b.hasCoherentOidcAuth = oidc.coherent &&
                            oidc.markers >= orDefault(h.OidcProtocolContext.MinMarkers, 4) &&
                            !t.strongPhishForTldContext;
    if (b.hasCoherentOidcAuth) {
      base::log::printf(
          "[SCORE] oidc_protocol_context active on %s - coherent OIDC authorization request "
          "(markers=%d); soft tags grace-eligible",
          c.host, oidc.markers);
    }
  }
}

// OAuth parameters off the identity provider.
void stageOAuthOffIdP(ScoreContext& c) {
  const PageSignals& s = *c.report();
  // Hosts on the IdP list return before any tag, suppressed or not.
  if (!s.HasOAuthParams || inList(c.host, c.cfg->Allowlist.IdP)) return;
  const TrustedContext& t = c.values<TrustedContext>();
  // Suppression order: federated sign-in or a same-site OAuth redirect first, then CMS grace, then
  // general grace; the weight is added only when none of these applies.
  if (t.fedCount > 0 || t.hasSameSiteOAuth) {
    c.addTag("oauth_off_idp_suppressed");
  } else if (cmsGraceSuppressed(c, "oauth_off_idp")) {
    c.addTag("oauth_off_idp_suppressed_cms");
    base::log::printf("[SCORE] oauth_off_idp suppressed (CMS first-party) on %s: platform=%s",
                      c.host, s.CmsPlatform);
  } else if (graceSuppressed(c, "oauth_off_idp")) {
    c.addTag("oauth_off_idp_suppressed_grace");
  } else {
    addTaggedWeight(c, "oauth_off_idp");
  }
}

// Login on an untrusted host.
void stageLoginUntrustedHost(ScoreContext& c) {
  const PageSignals& s = *c.report();
  const TrustedContext& t = c.values<TrustedContext>();
  BrandLogin& b = c.values<BrandLogin>();
  // Computed before the LooksLogin gate, so the record holds it for every page this stage sees. A
  // cross-origin login iframe counts only when it is not a trusted IdP.
  b.hasCredentialVector =
      s.PasswordInputCount > 0 || s.HiddenPasswordSections > 0 || s.HasHiddenLoginFlow ||
      (s.LoginIframeCrossOrigin && !t.loginIframeTrustedIdP) || s.HasBlobUrlLogin;
  if (!s.LooksLogin) return;
  if (!b.hasCredentialVector) {
    base::log::printf(
        "[SCORE] login_on_untrusted gated - no credential-collection vector on %s (pw_inputs=%d "
        "hidden_pw=%d hidden_flow=%v iframe_xo=%v blob=%v)",
        c.host, s.PasswordInputCount, s.HiddenPasswordSections, s.HasHiddenLoginFlow,
        s.LoginIframeCrossOrigin, s.HasBlobUrlLogin);
    return;
  }
  const auto& le = c.cfg->Heuristics.LegitEvidence;
  // A missing entry gives 0. Example: a penalty of 30 with a divisor of 4 gives 30 / 4 = 7,
  // because integer division truncates.
  int64_t penalty = penaltyEntry(c.penalties(), "login_on_untrusted").value_or(0);
  const char* tag = "login_on_untrusted";
  // The first matching softening wins: no password inputs and no forms, then a CMS first-party
  // login, then enough legit evidence. A divisor below 2 disables its branch.
  if (s.PasswordInputCount == 0 && s.Forms.empty() && le.LoginOnUntrustedSoftenNoCredentials &&
      le.LoginOnUntrustedNoCredentialsDivisor >= 2) {
    penalty /= le.LoginOnUntrustedNoCredentialsDivisor;
    base::log::printf("[SCORE] login_on_untrusted softened - no password inputs or forms on %s",
                      c.host);
    tag = "login_on_untrusted_softened_no_creds";
  } else if (s.HasCmsFirstPartyLogin && le.LoginOnUntrustedSoftenCmsDivisor >= 2) {
    penalty /= le.LoginOnUntrustedSoftenCmsDivisor;
    base::log::printf(
        "[SCORE] login_on_untrusted softened - CMS first-party login on %s: platform=%s", c.host,
        s.CmsPlatform);
    tag = "login_on_untrusted_softened_cms";
  } else if (le.LoginOnUntrustedSoftenOnLegit &&
             t.legitEvidenceCount >= le.LoginOnUntrustedMinLegitSignals &&
             le.LoginOnUntrustedSoftenDivisor >= 2) {
    penalty /= le.LoginOnUntrustedSoftenDivisor;
    tag = "login_on_untrusted_softened_legit";
  }
  c.addWeight(penalty);
  c.addTag(tag);
}

// Static cloud hosting.
void stageStaticCloudHosting(ScoreContext& c) {
  const TrustedContext& t = c.values<TrustedContext>();
  // Only hosts flagged isCloudStaticHost get here, and the tag below is added even when there is
  // no evidence.
  if (!t.isCloudStaticHost) return;
  const PageSignals& s = *c.report();
  c.addTag("cloud_static_host");
  const bool evidence = t.looksLoginHard || s.LooksLogin || s.HasOktaBrandImpersonation ||
                        s.HasMetaFacebookImpersonation || s.HasMsEstsImpersonation ||
                        s.HasAmazonMidwayImpersonation || s.HasGovImpersonation ||
                        s.HasTechSupportScam || s.HasMalvertisingTssFunnel ||
                        s.HasRandomHexSubdomain || s.HasMultiHexInfra || s.FullViewportXOIframe ||
                        s.HasDeviceCodePhishing;
  // With evidence, the generic weight always applies and each vendor below can add its own on top;
  // an S3 login page collects cloud_static_login plus aws_static_phish.
  if (!evidence) return;
  addTaggedWeight(c, "cloud_static_login");
  if (t.isAzureStaticHost) {
    c.addTag("azure_static_login");
    constexpr std::array<std::string_view, 1> kStorage = {CloudHostSuffixes::kAzureStorage};
    // Only Azure storage hosts under core.windows.net get the extra weight; other Azure static
    // hosts are only tagged.
    if (hostHasSuffix(c.host, kStorage)) {
      c.addTag("azure_windowsnet_login");
      addTaggedWeight(c, "azure_static_phish");
    }
  }
  if (t.isAWSStaticHost) {
    constexpr std::array<std::string_view, 1> kCloudFront = {CloudHostSuffixes::kCloudFront};
    // CloudFront hosts are tagged as CloudFront and every other AWS static host as S3, both with
    // the same weight.
    c.addTag(hostHasSuffix(c.host, kCloudFront) ? "aws_cloudfront_login" : "aws_s3_login");
    addTaggedWeight(c, "aws_static_phish");
  }
  if (t.isGCPStaticHost) {
    c.addTag("gcp_static_login");
    addTaggedWeight(c, "gcp_static_phish");
  }
}

// Cross-domain form action. At most one weight per page.
void stageCrossDomainFormAction(ScoreContext& c) {
  // Only password forms posting to another registrable domain count; an empty or allowlisted
  // action domain is skipped, and the first such form ends the scan.
  for (const auto& f : c.report()->Forms) {
    if (f.HasPwd && !f.ActionETLD1.empty() && f.ActionETLD1 != c.etld1 &&
        !inList(f.ActionETLD1, c.cfg->Allowlist.ETLDPlusOne)) {
      addTaggedWeight(c, "form_action_cross_domain");
      return;
    }
  }
}

// Brand text and brand aggregator. BrandTextHits is walked in ascending key
// order (the order its debug line prints), and a token listed under several
// families belongs to the family whose name sorts first, so the same report
// always gives the same finding.
void stageBrandText(ScoreContext& c) {
  const PageSignals& s = *c.report();
  const auto& h = c.cfg->Heuristics;
  BrandLogin& b = c.values<BrandLogin>();
  // Cleared before the early returns, so a page that exits here reads as no aggregator to
  // stageDeepFirstParty and stageLoginFrameOverlay.
  b.isAggregator = false;
  b.aggregatorFamilies.clear();
  if (!s.LooksLogin || s.BrandTextHits.empty() || h.BrandTokens.empty()) return;
  base::log::printf("[DEBUG] brand_text host=%s etld1=%s url=%s hits=%v", c.host, c.etld1,
                    net::redactURL(c.trimmed), s.BrandTextHits);

  const auto lists = brandTokenLists(*c.cfg);
  const std::vector<std::string>& tokens = lists->tokens;
  const auto& familyOf = lists->familyOf;
  int64_t totalHits = 0;
  std::string matchedToken;
  std::map<std::string, int64_t> familyHits;
  for (const auto& [hit, count] : s.BrandTextHits) {
    // Each key is reduced with brandToken and matched to the first token it contains; a key that
    // matches no token adds nothing, not even to totalHits.
    const std::string text = records::brandToken(hit);
    if (text.empty() || count <= 0) continue;
    const std::string_view t = firstBrandToken(text, tokens);
    if (t.empty()) continue;
    totalHits = base::wrapAdd(totalHits, count);
    // matchedToken keeps the raw key of the first matching hit in key order, not the token, and
    // the brand_text_ tag below uses that key.
    if (matchedToken.empty()) matchedToken = hit;
    auto it = familyOf.find(t);
    // A token with no family, or with an empty family name, forms a family named after the token
    // itself.
    const std::string family =
        it != familyOf.end() && !it->second.empty() ? it->second : std::string(t);
    // Example, with keys already in token form: hits {gmail:2, outlook:3}, with gmail in google
    // and outlook in microsoft, give familyHits {google:2, microsoft:3} and totalHits 5.
    familyHits[family] = base::wrapAdd(familyHits[family], count);
  }

  const int64_t minHits = orDefault(h.BrandTextMinHits, 1);
  if (totalHits < minHits) return;
  for (const auto& t : tokens) {
    // An empty token is contained in every domain.
    if (c.etld1.find(t) != std::string::npos) return;
  }

  // The per-family minimum defaults to the overall minimum. In the example above, with
  // BrandTextMinHits 2, both families reach 2, so isAggregator becomes true.
  const int64_t familyMin = orDefault(h.BrandFamilyMinHits, minHits);
  for (const auto& [family, hits] : familyHits) {
    if (hits >= familyMin) b.aggregatorFamilies.push_back(family);
  }
  const int64_t minFamilies = orDefault(h.BrandAggregatorMinFamilies, 2);
  b.isAggregator = static_cast<int64_t>(b.aggregatorFamilies.size()) >= minFamilies;

  const auto googleHits = familyHits.find("google");
  // The Maps exception applies when the page embeds Google Maps and either the first matched key
  // is a Google name or the google family has hits.
  const bool mapsCase =
      s.HasGoogleMapsEmbed &&
      (matchedToken == "google" || matchedToken == "gmail" || matchedToken == "gstatic" ||
       (googleHits != familyHits.end() && googleHits->second > 0));
  // True only when every family with hits is apple, okta, google or microsoft and that family's
  // dedicated detector found nothing; any other family makes it false.
  const bool dedicatedCase =
      !familyHits.empty() && std::all_of(familyHits.begin(), familyHits.end(), [&](const auto& e) {
        const std::string& f = e.first;
        return (f == "apple" && !s.HasAppleBrandImpersonation) ||
               (f == "okta" && !s.HasOktaBrandImpersonation) ||
               (f == "google" && !s.HasGoogleGmailImpersonation) ||
               (f == "microsoft" && !s.HasMsEstsImpersonation);
      });
  const TrustedContext& t = c.values<TrustedContext>();
  const auto& le = h.LegitEvidence;
  const bool legitCase =
      le.BrandMismatchSuppressOnLegit && t.legitEvidenceCount >= le.BrandMismatchMinLegitSignals;

  // Suppressions are tried in the order maps, dedicated, federated, legit, brand TLD, grace; only
  // the first that applies adds its tag, and the weight is added only when none does.
  if (mapsCase) {
    c.addTag("brand_text_mismatch_suppressed_maps");
    base::log::printf(
        "[SCORE] brand_text_mismatch suppressed - Google Maps embed provides Google attribution "
        "on %s",
        c.host);
  } else if (dedicatedCase) {
    c.addTag("brand_text_mismatch_suppressed_dedicated");
    base::log::printf(
        "[SCORE] brand_text_mismatch suppressed on %s - dedicated brand detector(s) found no "
        "impersonation (familyHits=%v)",
        c.host, familyHits);
  } else if (h.BrandMismatchSuppressOnFederated &&
             t.fedCount >= orDefault(h.BrandMismatchMinFederatedSignals, 2)) {
    c.addTag("brand_text_mismatch_suppressed");
  } else if (legitCase) {
    c.addTag("brand_text_mismatch_suppressed_legit");
  } else if (b.suppressImpersonationOnBrandTld) {
    c.addTag("brand_text_mismatch_suppressed_brand_tld");
    base::log::printf("[SCORE] brand_text_mismatch suppressed (restricted brand TLD) on %s",
                      c.host);
  } else if (graceSuppressed(c, "brand_text_mismatch")) {
    c.addTag("brand_text_mismatch_suppressed_grace");
  } else {
    int64_t penalty = penaltyEntry(c.penalties(), "brand_text_mismatch").value_or(0);
    const int64_t divisor = h.BrandAggregatorSoftenDivisor;
    if (static_cast<int64_t>(b.aggregatorFamilies.size()) >= minFamilies && divisor >= 2) {
      // Rounds up: a penalty of 25 with divisor 2 gives (25 + 1) / 2 = 13.
      penalty = base::wrapAdd(penalty, divisor - 1) / divisor;
      c.addTag("brand_text_aggregator");
    }
    c.addWeight(penalty);
    c.addTag("brand_text_mismatch");
    for (const auto& family : b.aggregatorFamilies) c.addTag("brand_text_" + family);
    if (!matchedToken.empty()) c.addTag("brand_text_" + matchedToken);
  }
}

// Brand assets. One finding per page at most.
void stageBrandAssets(ScoreContext& c) {
  const PageSignals& s = *c.report();
  const auto& h = c.cfg->Heuristics;
  const auto& assets = records::listOrEmpty(s.AssetETLD1s);
  if (!s.LooksLogin || assets.empty() || h.BrandTokens.empty()) return;
  const auto lists = brandTokenLists(*c.cfg);
  const std::vector<std::string>& tokens = lists->tokens;
  // Assets are walked in list order. Allowed ones are tagged and skipped, and the first remaining
  // foreign asset that looks like a brand decides the outcome and ends the stage.
  for (const auto& asset : assets) {
    if (isBrandAssetAllowed(asset, h.BrandAssetsAllowTokens)) {
      c.addTag("brand_asset_allowed_" + normalizeAssetHost(asset));
      continue;
    }
    const std::string lower = base::toLower(asset);
    // Skipped: assets with no brand token, the page's own registrable domain, and allowlisted
    // domains, which are compared without lower-casing.
    if (firstBrandToken(lower, tokens).empty() || lower == c.etld1 ||
        inList(asset, c.cfg->Allowlist.ETLDPlusOne)) {
      continue;
    }
    const TrustedContext& t = c.values<TrustedContext>();
    if (s.HasGoogleMapsEmbed &&
        (lower.find("google") != std::string::npos || lower.find("gstatic") != std::string::npos)) {
      c.addTag("brand_asset_mismatch_suppressed_maps");
      base::log::printf(
          "[SCORE] brand_asset_mismatch suppressed - Google Maps embed loads Google assets on %s",
          c.host);
    } else if (h.BrandMismatchSuppressOnFederated &&
               t.fedCount >= std::max<int64_t>(2, h.BrandMismatchMinFederatedSignals)) {
      c.addTag("brand_mismatch_suppressed");
    } else if (c.values<BrandLogin>().suppressImpersonationOnBrandTld) {
      c.addTag("brand_asset_mismatch_suppressed_brand_tld");
      base::log::printf("[SCORE] brand_asset_mismatch suppressed (restricted brand TLD) on %s",
                        c.host);
    } else if (graceSuppressed(c, "brand_asset_mismatch")) {
      c.addTag("brand_asset_mismatch_suppressed_grace");
    } else if (s.IsHeavyMarketingSite && s.HasCookieConsent) {
      c.addTag("brand_asset_mismatch_suppressed_enterprise");
      base::log::printf(
          "[SCORE] brand_asset_mismatch suppressed on enterprise site %s (heavy_marketing + "
          "cookie_consent)",
          c.host);
    } else {
      addTaggedWeight(c, "brand_asset_mismatch");
    }
    // Every branch of the chain reaches this return, so at most one asset is scored or suppressed.
    return;
  }
}

// Deep first-party assets, site brand cluster.
void stageDeepFirstParty(ScoreContext& c) {
  // Only pages that stageBrandText left marked as aggregators get the deep first-party and
  // site-cluster checks.
  if (!c.values<BrandLogin>().isAggregator) return;
  const PageSignals& s = *c.report();
  const auto& h = c.cfg->Heuristics;
  const auto& assets = records::listOrEmpty(s.AssetETLD1s);
  if (!assets.empty() && !c.etld1.empty()) {
    int64_t firstParty = 0;
    int64_t foreign = 0;
    for (const auto& raw : assets) {
      const std::string a = records::brandToken(raw);
      if (a.empty()) continue;
      // Each asset, after brandToken, counts as first party when it equals the page's registrable
      // domain and as foreign otherwise.
      ++(a == c.etld1 ? firstParty : foreign);
    }
    const bool phishing = s.HasPhishingKitDom || s.HasMfaImpersonation || s.HasTextObfuscation ||
                          s.HasHiddenLoginFlow || s.IsMultiBrandPhishing ||
                          s.HasGitHubPhishScript || s.HasBrowserInBrowser;
    // Example: with default settings, one first-party asset and no foreign ones give the bonus
    // when no phishing signal is set; a maximum of 0 or less means 0.
    const int64_t minFirstParty = orDefault(h.DeepAppMinFirstPartyHosts, 1);
    const int64_t maxForeign = std::max<int64_t>(h.DeepAppMaxThirdPartyHosts, 0);
    if (firstParty >= minFirstParty && foreign <= maxForeign && !phishing) {
      if (h.DeepAppBonus != 0) {
        c.addWeight(h.DeepAppBonus);
        c.addTag("deep_first_party_assets");
      }
    } else if (phishing && firstParty >= minFirstParty) {
      base::log::printf("[SCORE] deep_first_party_assets suppressed due to phishing signals on %s",
                        c.host);
      c.addTag("deep_first_party_suppressed_phishing");
    }
  }
  if (!c.etld1.empty() && !s.SiteBrandHits.empty()) {
    // The cluster is looked up by the page's own registrable domain; a missing or empty entry ends
    // the stage.
    auto it = h.SiteBrandClusters.find(c.etld1);
    if (it == h.SiteBrandClusters.end() || it->second.empty()) return;
    int64_t siteHits = 0;
    for (const auto& raw : it->second) {
      const std::string t = records::brandToken(raw);
      if (t.empty()) continue;
      auto hit = s.SiteBrandHits.find(t);
      // Each cluster token, reduced with brandToken, adds its count from SiteBrandHits; tokens
      // that are absent add nothing.
      if (hit != s.SiteBrandHits.end()) siteHits = base::wrapAdd(siteHits, hit->second);
    }
    if (siteHits >= orDefault(h.SiteBrandClusterMinHits, 1) && h.SiteBrandClusterBonus != 0) {
      c.addWeight(h.SiteBrandClusterBonus);
      c.addTag("site_brand_cluster");
    }
  }
}

// Login frame, overlay, brand impersonation, login aggregator.
void stageLoginFrameOverlay(ScoreContext& c) {
  const PageSignals& s = *c.report();
  const auto& h = c.cfg->Heuristics;
  const TrustedContext& t = c.values<TrustedContext>();
  const BrandLogin& b = c.values<BrandLogin>();
  // Iframe order: trusted IdP, then grace, then the full weight below the federated minimum
  // (default 2), otherwise the weight divided by the soften divisor (default 3).
  if (s.LoginIframeCrossOrigin) {
    if (t.loginIframeTrustedIdP) {
      c.addTag("login_iframe_suppressed_idp");
      base::log::printf(
          "[SCORE] login_iframe suppressed - cross-origin login iframe is a trusted IdP (%s) on %s",
          s.LoginIframeXoETLD1, c.host);
    } else if (graceSuppressed(c, "login_iframe")) {
      c.addTag("login_iframe_suppressed_grace");
    } else if (t.fedCount < orDefault(h.LoginIframeSoftenMinFederatedSignals, 2)) {
      addTaggedWeight(c, "login_iframe");
    } else {
      // Example: login_iframe 25 with two federated signals and default settings gives 25 / 3 = 8.
      c.addWeight(penaltyEntry(c.penalties(), "login_iframe").value_or(0) /
                  orDefault(h.LoginIframeSoftenDivisor, 3));
      c.addTag("login_iframe_softened");
    }
  }
  // The overlay weight is added on its own, whatever the iframe state; an overlay together with an
  // iframe also opens the impersonation check.
  if (s.OverlayHint) addTaggedWeight(c, "overlay_mimic");
  if (s.LoginIframeCrossOrigin && s.OverlayHint) {
    if (b.suppressImpersonationOnBrandTld) {
      c.addTag("brand_impersonation_suppressed_brand_tld");
      base::log::printf("[SCORE] brand_impersonation suppressed (restricted brand TLD) on %s",
                        c.host);
    } else if (graceSuppressed(c, "brand_impersonation")) {
      c.addTag("brand_impersonation_suppressed_grace");
    } else if (h.BrandMismatchSuppressOnFederated &&
               t.fedCount >= orDefault(h.BrandMismatchMinFederatedSignals, 1)) {
      c.addTag("brand_impersonation_suppressed");
    } else {
      addTaggedWeight(c, "brand_impersonation", 20);
    }
  }
  // login_aggregator is a tag with no weight. It needs an aggregator page, any federated signal,
  // and an iframe or an overlay.
  if (b.isAggregator && t.fedCount > 0 && (s.LoginIframeCrossOrigin || s.OverlayHint)) {
    c.addTag("login_aggregator");
  }
}

}  // namespace scoring
