/*
 * Tests the trusted-context stage and the legitimacy bonuses. `runTrustedContext` builds a
 * `ScoreContext` from a policy, parses the URL into host and eTLD+1, takes ownership of a report,
 * copies the federated bonuses into `c.fb` and runs `stageTrustedContext`. It returns the score,
 * the sorted tags and the `TrustedContext` values. Other tests call `applyLegitEvidenceBonuses`
 * directly to check each bonus row, the count it returns and the cap. `stageLegitimacyBonuses` is
 * checked for its advertising and monitoring bonuses and their log lines.
 */
#include "scoring/heuristics/trusted_context.h"

#include <gtest/gtest.h>

#include "../score_fixture.h"
#include "scoring/host_match.h"

namespace scoring {
namespace {

using records::LegitEvidenceConfig;
using records::PageSignals;
using testing::ScoringTest;
using V = std::vector<std::string>;
using TV = std::vector<records::TextView>;

// The three things a stage run leaves behind: the score change, the tags and the values the stage
// stored.
struct TrustedContextResult {
  int64_t heur;
  V tags;
  TrustedContext values;
};

// If the URL fails to parse, `parsed` stays unset and the host is empty. The host is set before
// `etldPlusOne` reads it.
TrustedContextResult runTrustedContext(const records::Policy& p, const PageSignals& s,
                                       std::string url = "https://shop.example.net/login") {
  ScoreContext c = testing::contextWith(p);
  auto u = net::parseURL(url);
  if (u.ok()) c.parsed = *u;
  c.host = c.parsed ? c.parsed->hostname() : "";
  c.etld1 = etldPlusOne(c.host);
  c.ownReport(s);
  // `fb` takes the policy's bonuses in the order Google, Microsoft, Apple, same-site OAuth.
  c.fb = {p.FederatedBonus.Google, p.FederatedBonus.Microsoft, p.FederatedBonus.Apple,
          p.FederatedBonus.OAuthSameSite};
  stageTrustedContext(c);
  // Sorting the tags lets the cases list them without depending on the order the stage adds them.
  return {c.heur, c.tags.ListSorted(), c.values<TrustedContext>()};
}

TEST(TrustedContextStageTest, SocialAndFederatedBonuses) {
  records::Policy p;
  // With these values, each federated bonus can be traced in the totals below. For example -8 is
  // Google -4 twice, and -7 is Google -4 plus Apple -3. The Microsoft -100 would dominate any
  // total it joined, and no expected total includes it.
  p.FederatedBonus = {-4, -100, -3, -2};
  struct Case {
    const char* name;
    int64_t socialBonus;
    void (*edit)(PageSignals&);
    int64_t heur;
    V tags;
    int64_t fedCount;
  };
  const Case cases[] = {
      {"social brand default",
       0,
       [](PageSignals& s) { s.SocialBrandHits = 1; },
       -6,
       {"social_brand"},
       0},
      {"social brand bonus",
       -9,
       [](PageSignals& s) { s.SocialBrandHits = 3; },
       -9,
       {"social_brand"},
       0},
      {"google listed twice counts twice",
       0,
       [](PageSignals& s) {
         // facebook adds no bonus and no count: fedCount is 2 from the two google entries, which
         // score -4 each under one tag.
         s.OAuthProviders = TV{"google", "google", "facebook"};
       },
       -8,
       {"federated_google"},
       2},
      {"providers list wins over buttons",
       0,
       [](PageSignals& s) {
         // When the provider list is present, only it is scored (Apple -3), though the Google
         // button still raises fedCount to 2.
         s.OAuthProviders = TV{"apple"};
         s.FederatedGoogleButton = true;
       },
       -3,
       {"federated_apple"},
       2},
      {"buttons without a provider list",
       0,
       [](PageSignals& s) {
         s.FederatedGoogleGIS = true;
         s.OAuthGoogle = true;
         s.FederatedAppleButton = true;
         s.FederatedMSButton = true;
       },
       -7,
       {"federated_apple", "federated_google"},
       3},
      {"report's same-site OAuth",
       0,
       [](PageSignals& s) { s.HasOAuthSameSite = true; },
       -2,
       {"oauth_same_site"},
       0},
  };
  for (const auto& c : cases) {
    p.Heuristics.SocialBrandBonus = c.socialBonus;
    PageSignals s;
    c.edit(s);
    const auto r = runTrustedContext(p, s);
    EXPECT_EQ(r.heur, c.heur) << c.name;
    EXPECT_EQ(r.tags, c.tags) << c.name;
    EXPECT_EQ(r.values.fedCount, c.fedCount) << c.name;
  }
}

// The redirect_uri value's host app.example.net shares example.net with the page, so the port does
// not stop the same-site match. A host on another site does not match.
TEST(TrustedContextStageTest, SameSiteOAuthFromTheURL) {
  records::Policy p;
  p.Heuristics.RedirectParamNames = {"redirect_uri"};
  p.FederatedBonus.OAuthSameSite = -5;
  const auto r = runTrustedContext(
      p, {}, "https://login.example.net/auth?redirect_uri=https://app.example.net:8443/cb");
  EXPECT_TRUE(r.values.hasSameSiteOAuth);
  EXPECT_EQ(r.heur, -5);
  EXPECT_EQ(r.tags, V{"oauth_same_site"});
  EXPECT_FALSE(
      runTrustedContext(p, {}, "https://login.example.net/auth?redirect_uri=https://evil.test/cb")
          .values.hasSameSiteOAuth);
}

TEST(TrustedContextStageTest, RequestValues) {
  records::Policy p;
  // Listing the identity provider's host makes a login frame from it trusted.
  p.Allowlist.IdP = {"login.microsoftonline.com"};
  struct Case {
    const char* name;
    std::string url;
    void (*edit)(PageSignals&);
    bool trustedFrame, pwdForm, loginHard, azure, aws, gcp;
  };
  const Case cases[] = {
      {"frame from an identity provider", "https://a.example.net/",
       [](PageSignals& s) { s.LoginIframeXoETLD1 = "login.microsoftonline.com"; }, true, false,
       false, false, false, false},
      {"frame from the page's own site", "https://a.example.net/",
       [](PageSignals& s) { s.LoginIframeXoETLD1 = "example.net"; }, true, false, false, false,
       false, false},
      {"frame from elsewhere", "https://a.example.net/",
       [](PageSignals& s) { s.LoginIframeXoETLD1 = "evil.test"; }, false, false, false, false,
       false, false},
      {"password in a form, login page", "https://a.example.net/",
       [](PageSignals& s) {
         // A form with a password field gives hasPwdForm, and LooksLogin on top gives
         // looksLoginHard. HasPassword alone, in the next case, gives only the first.
         s.Forms = {records::PageForm{"POST", "x.test", true}};
         s.LooksLogin = true;
       },
       false, true, true, false, false, false},
      {"password without login look", "https://a.example.net/",
       [](PageSignals& s) { s.HasPassword = true; }, false, true, false, false, false, false},
      {"Azure storage", "https://acct.blob.core.windows.net/x", [](PageSignals&) {}, false, false,
       false, true, false, false},
      {"Azure App Service", "https://app.azurewebsites.net/", [](PageSignals&) {}, false, false,
       false, true, false, false},
      {"CloudFront", "https://d1.cloudfront.net/", [](PageSignals&) {}, false, false, false, false,
       true, false},
      {"any AWS service host", "https://x.execute-api.us-east-1.amazonaws.com/",
       [](PageSignals&) {}, false, false, false, false, true, false},
      {"Firebase web app", "https://app.web.app/", [](PageSignals&) {}, false, false, false, false,
       false, true},
      {"suffix text without a boundary", "https://notweb.app.example.net/", [](PageSignals&) {},
       false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    PageSignals s;
    c.edit(s);
    const auto r = runTrustedContext(p, s, c.url);
    EXPECT_EQ(r.values.loginIframeTrustedIdP, c.trustedFrame) << c.name;
    EXPECT_EQ(r.values.hasPwdForm, c.pwdForm) << c.name;
    EXPECT_EQ(r.values.looksLoginHard, c.loginHard) << c.name;
    EXPECT_EQ(r.values.isAzureStaticHost, c.azure) << c.name;
    EXPECT_EQ(r.values.isAWSStaticHost, c.aws) << c.name;
    EXPECT_EQ(r.values.isGCPStaticHost, c.gcp) << c.name;
    // The combined cloud flag is checked as the OR of the three provider flags.
    EXPECT_EQ(r.values.isCloudStaticHost, c.azure || c.aws || c.gcp) << c.name;
  }
}

// The bonus key reads the threshold as written; the marketing-stack value
// reads an unset threshold as 3.
TEST(TrustedContextStageTest, MarketingThresholdTwoReadings) {
  records::Policy p;
  p.Heuristics.LegitEvidence.MarketingStackBonus = -5;
  // Without a threshold the bonus is applied at 0, 2 and 3 vendors. The stored marketing-stack
  // value turns true only at 3.
  for (int64_t vendors : {0, 2, 3}) {
    PageSignals s;
    s.MarketingVendorCount = vendors;
    const auto r = runTrustedContext(p, s);
    EXPECT_EQ(r.heur, -5) << vendors;
    EXPECT_EQ(r.tags, V{"legit_marketing_stack"}) << vendors;
    EXPECT_EQ(r.values.legitEvidenceCount, 1) << vendors;
    EXPECT_EQ(r.values.hasLegitMarketingStack, vendors >= 3) << vendors;
  }
  // Once the threshold is 2, one vendor gets no bonus tag and two vendors set the value.
  p.Heuristics.LegitEvidence.MarketingVendorThreshold = 2;
  PageSignals s;
  s.MarketingVendorCount = 1;
  EXPECT_TRUE(runTrustedContext(p, s).tags.empty());
  s.MarketingVendorCount = 2;
  EXPECT_TRUE(runTrustedContext(p, s).values.hasLegitMarketingStack);
}

TEST_F(ScoringTest, LegitEvidenceRowsAndCap) {
  // A threshold of 1 and -10 on every bonus key make all ten rows apply, for a sum of -100.
  LegitEvidenceConfig cfg;
  cfg.MarketingVendorThreshold = 1;
  for (auto m : {&LegitEvidenceConfig::MarketingStackBonus,
                 &LegitEvidenceConfig::CookieConsentBonus, &LegitEvidenceConfig::ServiceWorkerBonus,
                 &LegitEvidenceConfig::MobileBannerBonus, &LegitEvidenceConfig::MobileDeeplinkBonus,
                 &LegitEvidenceConfig::SchemaOrgBonus, &LegitEvidenceConfig::PaymentProcessorBonus,
                 &LegitEvidenceConfig::PWAManifestBonus, &LegitEvidenceConfig::FrameworkDeployBonus,
                 &LegitEvidenceConfig::StructuredDataRichBonus}) {
    cfg.*m = -10;
  }
  PageSignals s;
  s.MarketingVendorCount = 1;
  s.HasCookieConsent = s.HasServiceWorker = s.HasMobileAppBanner = s.HasMobileDeeplinkMeta =
      s.HasJSONLDOrg = s.HasPaymentProcessor = s.HasPWAManifest = s.HasFrameworkDeploy =
          s.HasStructuredDataRich = true;
  s.PaymentProcessors = TV{"stripe", "paypal"};

  struct Case {
    const char* name;
    int64_t cap;
    int64_t wantHeur;
  };
  const Case cases[] = {
      {"capped", -40, 60},
      {"cap of 0 caps nothing", 0, 0},
      {"positive cap caps nothing", 5, 0},
      {"cap below the sum", -150, 0},
  };
  for (const auto& c : cases) {
    // Worked from heur = 100: a cap of -40 leaves 60. A cap of 0 or above applies none, and
    // neither does -150, which lies below the -100 sum, so both leave 0. In every case all ten
    // tags are added and counted.
    cfg.MaxTotalLegitBonus = c.cap;
    clearLog();
    V tags;
    int64_t heur = 100;
    const int64_t n = applyLegitEvidenceBonuses(
        &s, cfg, [&](std::string_view t) { tags.emplace_back(t); }, heur);
    EXPECT_EQ(n, 10) << c.name;
    EXPECT_EQ(heur, c.wantHeur) << c.name;
    EXPECT_EQ(tags, (V{"legit_marketing_stack", "legit_cookie_consent", "legit_service_worker",
                       "legit_mobile_banner", "legit_mobile_deeplink", "legit_schema_org",
                       "legit_payment_processor", "legit_pwa_manifest", "legit_framework_deploy",
                       "legit_structured_data_rich"}))
        << c.name;
    // Only the payment-processor row logs, listing the processors space-separated with the literal
    // word host.
    EXPECT_EQ(lines(), V{"[LEGIT] payment_processor detected on host: processors=[stripe paypal]"})
        << c.name;
  }

  // A bonus of 0 is not applied (and not counted), a positive one is.
  cfg = {};
  // Resetting cfg leaves only this positive key, which is applied and counted as 1.
  cfg.CookieConsentBonus = 4;
  int64_t heur = 0;
  EXPECT_EQ(applyLegitEvidenceBonuses(
                &s, cfg, [](std::string_view) {}, heur),
            1);
  EXPECT_EQ(heur, 4);
  // A null report applies nothing, returns 0 and leaves heur as it was.
  EXPECT_EQ(applyLegitEvidenceBonuses(
                nullptr, cfg, [](std::string_view) {}, heur),
            0);
  EXPECT_EQ(heur, 4);
}

TEST_F(ScoringTest, AdvertisingAndMonitoringBonuses) {
  // The three cases with default keys show the defaults: -30 for a clean ads landing, and -20, -15
  // and -12 for ad infrastructure, APM and privacy consent, which total -47. An ads landing with
  // login but no key only adds a tag and a line. A MaxTotalLegitBonus of -1 does not cap these
  // bonuses.
  struct Case {
    const char* name;
    void (*edit)(PageSignals&);
    void (*keys)(LegitEvidenceConfig&);
    int64_t heur;
    V tags;
    V lines;
  };
  const Case cases[] = {
      {"clean ads landing, default",
       [](PageSignals& s) {
         s.IsGoogleAdsLanding = s.IsCleanAdsLanding = s.HasGclid = true;
         s.GoogleAdsParamCount = 3;
       },
       [](LegitEvidenceConfig&) {}, -30, V{"google_ads_landing_clean"},
       V{"[SCORE] google_ads_landing_clean bonus applied to shop.example.net: -30 (gclid=true, "
         "params=3)"}},
      {"ads landing with login, no key: tag and line, no change",
       [](PageSignals& s) { s.IsGoogleAdsLanding = true; }, [](LegitEvidenceConfig&) {}, 0,
       V{"google_ads_landing_with_login"},
       V{"[SCORE] google_ads_landing_with_login on shop.example.net (gclid=false, params=0)"}},
      {"ads landing with login, key", [](PageSignals& s) { s.IsGoogleAdsLanding = true; },
       [](LegitEvidenceConfig& k) { k.GoogleAdsLandingWithLoginBonus = 7; }, 7,
       V{"google_ads_landing_with_login"},
       V{"[SCORE] google_ads_landing_with_login on shop.example.net (gclid=false, params=0)"}},
      {"heavy marketing, key",
       [](PageSignals& s) {
         s.IsHeavyMarketingSite = true;
         s.HeavyMarketingVendorCount = 9;
       },
       [](LegitEvidenceConfig& k) { k.HeavyMarketingBonus = -8; }, -8, V{"heavy_marketing_site"},
       V{"[SCORE] heavy_marketing_site bonus applied to shop.example.net: -8 (vendors=9)"}},
      {"all three monitoring defaults",
       [](PageSignals& s) {
         s.HasAdInfrastructure = s.HasAPMMonitoring = s.HasPrivacyConsentCMP = true;
         s.AdInfraSspCount = 4;
       },
       [](LegitEvidenceConfig&) {}, -47,
       V{"legit_ad_infrastructure", "legit_apm_monitoring", "legit_privacy_consent"},
       V{"[LEGIT] ad_infrastructure bonus applied to shop.example.net: -20 (SSPs=4, "
         "verification=false)",
         "[LEGIT] apm_monitoring bonus applied to shop.example.net: -15",
         "[LEGIT] privacy_consent bonus applied to shop.example.net: -12"}},
      {"not capped by the legit cap", [](PageSignals& s) { s.HasAPMMonitoring = true; },
       [](LegitEvidenceConfig& k) { k.MaxTotalLegitBonus = -1; }, -15, V{"legit_apm_monitoring"},
       V{"[LEGIT] apm_monitoring bonus applied to shop.example.net: -15"}},
  };
  for (const auto& c : cases) {
    records::Policy p;
    c.keys(p.Heuristics.LegitEvidence);
    ScoreContext ctx = testing::contextWith(p);
    // The host is set directly because the log lines name it and no URL is parsed here.
    ctx.host = "shop.example.net";
    PageSignals s;
    c.edit(s);
    ctx.ownReport(s);
    // The log is cleared before the stage runs so that lines() holds only this stage's output.
    clearLog();
    stageLegitimacyBonuses(ctx);
    EXPECT_EQ(ctx.heur, c.heur) << c.name;
    EXPECT_EQ(ctx.tags.ListSorted(), c.tags) << c.name;
    EXPECT_EQ(lines(), c.lines) << c.name;
  }
}

}  // namespace
}  // namespace scoring
