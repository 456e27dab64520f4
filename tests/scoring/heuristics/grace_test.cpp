/*
 * Exercises the grace-window logic that decides whether a named heuristic is withheld. The first
 * test calls shouldSuppressHeuristic directly with hand-built TrustedSignalContext values and
 * configs. It checks both the boolean result and the exact log lines, which show the order the
 * rules are tried in. The second test checks how computeTrustedSignalContext derives a context
 * from PageSignals, including dropping federated Google when a brand is impersonated. The last two
 * tests go through a ScoreContext, where stageTrustedContext must run before any grace check can
 * pass, and compare the CMS and commerce checks with their own disqualifier lists.
 */
#include "scoring/heuristics/grace.h"

#include <gtest/gtest.h>

#include "../score_fixture.h"
#include "scoring/heuristics/trusted_context.h"

namespace scoring {
namespace {

using records::GraceWindowSuppressionConfig;
using records::PageSignals;
using testing::ScoringTest;
using V = std::vector<std::string>;

// Expected log when a same-site OAuth signal is overridden by threat evidence. Every flag is false
// except deceptive_title, which matches the HasDeceptiveTitle set on sameSiteThreat, so this line
// changes if that context gains another flag.
constexpr const char* kNotSuppressingLine =
    "[GRACE] NOT suppressing %s - oauth_same_site overridden by phishing infrastructure "
    "(hex_subdomain=false, multi_hex=false, sso_path=false, apple_brand=false, "
    "okta_brand=false, meta_fb=false, google_gmail=false, ms_ests=false, "
    "localhost_probe=false, amazon_midway=false, captcha_gate=false, deceptive_title=true, "
    "cajipay=false, device_code=false, gov_impersonation=false, iframe_shell=false, "
    "doc_rewrite=false, charcode_api=false, captcha_post_hidden=false)";

// Fills the template's single %s with the heuristic name. For example, notSuppressing("x") gives
// "[GRACE] NOT suppressing x - oauth_same_site overridden ...".
std::string notSuppressing(const std::string& name) {
  std::string line = kNotSuppressingLine;
  line.replace(line.find("%s"), 2, name);
  return line;
}

TEST_F(ScoringTest, ShouldSuppressHeuristicRules) {
  struct Case {
    const char* name;
    TrustedSignalContext ctx;
    GraceWindowSuppressionConfig cfg;
    const char* heuristic;
    bool want;
    V lines;
  };
  // Builds an enabled config and lets each case set only its lists and thresholds. The first case
  // needs Enabled left unset, so it builds its config by hand instead.
  auto cfgWith = [](auto&& edit) {
    GraceWindowSuppressionConfig g;
    g.Enabled = true;
    edit(g);
    return g;
  };
  // social sets TotalTrustedSignals to 1, so the min_trusted_signals cases can sit one below
  // (minimum 2) and exactly at (minimum 1) the threshold.
  TrustedSignalContext social;
  social.HasSocialBrand = true;
  social.TotalTrustedSignals = 1;
  TrustedSignalContext google;
  google.HasFederatedGoogle = true;
  TrustedSignalContext sameSite;
  sameSite.HasOAuthSameSite = true;
  // The contexts build on one another. sameSiteThreat adds a deceptive title that overrides
  // same-site OAuth, and sameSiteThreatTier1 further adds tier-1 and consent flags so that a later
  // rule can still withhold.
  TrustedSignalContext sameSiteThreat = sameSite;
  sameSiteThreat.HasDeceptiveTitle = true;
  TrustedSignalContext sameSiteThreatTier1 = sameSiteThreat;
  sameSiteThreatTier1.HasLegitTier1 = true;
  sameSiteThreatTier1.HasPrivacyConsentCMP = true;
  TrustedSignalContext deep;
  deep.HasDeepFirstParty = true;
  TrustedSignalContext ads;
  // Sets three tier-1 signals at once. The expected log names ad infrastructure, which shows it is
  // checked before APM monitoring.
  ads.HasLegitTier1 = ads.HasAdInfrastructure = ads.HasAPMMonitoring = true;
  TrustedSignalContext apm;
  // Here APM and consent are both set and the log names APM, which fixes the order APM, then
  // consent.
  apm.HasLegitTier1 = apm.HasAPMMonitoring = apm.HasPrivacyConsentCMP = true;
  TrustedSignalContext evidence;
  evidence.LegitEvidenceCount = 3;
  TrustedSignalContext marketing;
  marketing.HasLegitMarketingStack = true;
  TrustedSignalContext socialAndGoogle = social;
  socialAndGoogle.HasFederatedGoogle = true;

  const Case cases[] = {
      {"disabled withholds nothing",
       social,
       [] {
         GraceWindowSuppressionConfig g;
         g.SuppressOnSocialBrand = {"x"};
         return g;
       }(),
       "x",
       false,
       {}},
      {"below min_trusted_signals",
       social,
       cfgWith([](auto& g) {
         g.MinTrustedSignals = 2;
         g.SuppressOnSocialBrand = {"x"};
       }),
       "x",
       false,
       {}},
      {"at min_trusted_signals",
       social,
       cfgWith([](auto& g) {
         g.MinTrustedSignals = 1;
         g.SuppressOnSocialBrand = {"x"};
       }),
       "x",
       true,
       {"[GRACE] Suppressing x due to social_brand signal"}},
      {"social brand, entry in capitals",
       social,
       cfgWith([](auto& g) { g.SuppressOnSocialBrand = {"OAuth_Off_IdP"}; }),
       "oauth_off_idp",
       true,
       {"[GRACE] Suppressing oauth_off_idp due to social_brand signal"}},
      {"social brand, name not listed",
       social,
       cfgWith([](auto& g) { g.SuppressOnSocialBrand = {"other"}; }),
       "x",
       false,
       {}},
      {"deep first party",
       deep,
       cfgWith([](auto& g) { g.SuppressOnDeepFirstParty = {"x"}; }),
       "x",
       true,
       {"[GRACE] Suppressing x due to deep_first_party_assets signal"}},
      {"first rule wins",
       socialAndGoogle,
       cfgWith([](auto& g) {
         // Both lists name x and both signals are present. Only the social_brand line logs, so the
         // first rule that matches returns without trying federation.
         g.SuppressOnSocialBrand = {"x"};
         g.SuppressOnFederatedSSO = {"x"};
       }),
       "x",
       true,
       {"[GRACE] Suppressing x due to social_brand signal"}},
      {"federated Google",
       google,
       cfgWith([](auto& g) { g.SuppressOnFederatedSSO = {"x"}; }),
       "x",
       true,
       {"[GRACE] Suppressing x due to federated SSO signal"}},
      {"same-site OAuth alone",
       sameSite,
       cfgWith([](auto& g) { g.SuppressOnFederatedSSO = {"x"}; }),
       "x",
       true,
       {"[GRACE] Suppressing x due to oauth_same_site signal"}},
      {"same-site OAuth overridden, listed",
       sameSiteThreat,
       cfgWith([](auto& g) { g.SuppressOnFederatedSSO = {"x"}; }),
       "x",
       false,
       {notSuppressing("x")}},
      {"same-site OAuth overridden, not listed",
       sameSiteThreat,
       cfgWith([](auto& g) { g.SuppressOnFederatedSSO = {"other"}; }),
       "x",
       false,
       {notSuppressing("x")}},
      {"overridden, then a later rule",
       sameSiteThreatTier1,
       cfgWith([](auto& g) {
         // The federated rule logs its override and falls through. The tier-1 rule then withholds
         // by consent, because sameSiteThreatTier1 has neither ad nor APM flags.
         g.SuppressOnFederatedSSO = {"x"};
         g.SuppressOnLegitTier1 = {"x"};
       }),
       "x",
       true,
       {notSuppressing("x"), "[GRACE] Suppressing x due to legit_privacy_consent signal"}},
      {"federation with an empty list says nothing",
       sameSiteThreat,
       cfgWith([](auto&) {}),
       "x",
       false,
       {}},
      {"tier 1: ad infrastructure first",
       ads,
       cfgWith([](auto& g) { g.SuppressOnLegitTier1 = {"x"}; }),
       "x",
       true,
       {"[GRACE] Suppressing x due to legit_ad_infrastructure signal"}},
      {"tier 1: APM before consent",
       apm,
       cfgWith([](auto& g) { g.SuppressOnLegitTier1 = {"x"}; }),
       "x",
       true,
       {"[GRACE] Suppressing x due to legit_apm_monitoring signal"}},
      {"legit evidence count reached",
       evidence,
       cfgWith([](auto& g) {
         // Passes at equality: a count of 3 against a minimum of 3, as the logged "3 >= 3" shows.
         // A minimum of 4 fails, and when no minimum is set the rule never withholds.
         g.MinLegitEvidenceCount = 3;
         g.SuppressOnLegitEvidence = {"x"};
       }),
       "x",
       true,
       {"[GRACE] Suppressing x due to legit evidence count (3 >= 3)"}},
      {"legit evidence count short",
       evidence,
       cfgWith([](auto& g) {
         g.MinLegitEvidenceCount = 4;
         g.SuppressOnLegitEvidence = {"x"};
       }),
       "x",
       false,
       {}},
      {"legit evidence without a minimum",
       evidence,
       cfgWith([](auto& g) { g.SuppressOnLegitEvidence = {"x"}; }),
       "x",
       false,
       {}},
      {"marketing stack",
       marketing,
       cfgWith([](auto& g) { g.SuppressOnLegitMarketingStack = {"x"}; }),
       "x",
       true,
       {"[GRACE] Suppressing x due to legit_marketing_stack signal"}},
      {"no signal",
       TrustedSignalContext{},
       cfgWith([](auto& g) {
         // Every list names x, but the empty context carries no signal, so nothing matches and
         // nothing is logged.
         g.SuppressOnSocialBrand = {"x"};
         g.SuppressOnFederatedSSO = {"x"};
         g.SuppressOnLegitMarketingStack = {"x"};
       }),
       "x",
       false,
       {}},
  };
  for (const auto& c : cases) {
    // The log is cleared for each case so that lines() holds only this call's output. The case
    // name tags any failure.
    clearLog();
    EXPECT_EQ(shouldSuppressHeuristic(c.heuristic, c.ctx, c.cfg), c.want) << c.name;
    EXPECT_EQ(lines(), c.lines) << c.name;
  }
}

TEST_F(ScoringTest, TrustedSignalContextRevokesFederationOnImpersonation) {
  PageSignals s;
  s.FederatedGoogleButton = true;
  s.HasLinkedInImpersonation = true;
  s.SocialBrandHits = 1;
  s.HasOAuthSameSite = true;
  // Federated Google is revoked, with a log line, because LinkedIn impersonation is set.
  // FederatedCount still reports 1 and the social brand still counts.
  const auto x = computeTrustedSignalContext(&s, 1, 2, false, false, true);
  EXPECT_EQ(lines(), V{"[TRUST] Revoking federated SSO signals (google=true, apple=false) due to "
                       "brand impersonation (linkedin=true, apple_brand=false, "
                       "google_gmail=false, meta_fb=false, ms_ests=false)"});
  EXPECT_FALSE(x.HasFederatedGoogle);
  EXPECT_TRUE(x.HasSocialBrand);
  // social, marketing stack, same-site OAuth, plus two bonuses.
  EXPECT_EQ(x.TotalTrustedSignals, 5);
  EXPECT_EQ(x.FederatedCount, 1);

  clearLog();
  s.FederatedGoogleButton = false;
  s.HasCloudkeeperIframe = true;
  // With the Google button off, nothing is revoked and nothing is logged. The Cloudkeeper iframe
  // sets both the Cajipay flag and deep first party.
  const auto y = computeTrustedSignalContext(&s, 0, 0, true, false, false);
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(y.HasCajipayCloudkeeper);
  EXPECT_TRUE(y.HasDeepFirstParty);

  // With null signals, every signal-derived field stays empty, but LegitEvidenceCount still takes
  // the second numeric argument, here 2.
  const auto none = computeTrustedSignalContext(nullptr, 4, 2, true, true, true);
  EXPECT_EQ(none.TotalTrustedSignals, 0);
  EXPECT_FALSE(none.HasSocialBrand);
  EXPECT_EQ(none.LegitEvidenceCount, 2);
}

// The grace tests live from the trusted-context stage on; each call builds
// its context afresh
// and logs again.
TEST_F(ScoringTest, GraceTestsByName) {
  records::Policy p;
  auto& g = p.Heuristics.LegitEvidence.GraceWindowSuppression;
  g.Enabled = true;
  g.SuppressOnSocialBrand = {"login_iframe"};
  // The upper-case entry still matches the lower-case name oauth_off_idp below, because list
  // matching ignores case.
  g.SuppressOnCmsFirstParty = {"OAUTH_OFF_IDP"};
  g.SuppressOnKnownCommercePlatform = {"anti_automation"};
  ScoreContext c = testing::contextWith(p);
  PageSignals s;
  s.SocialBrandHits = 2;
  s.HasCmsFirstPartyLogin = true;
  s.HasKnownCommercePlatform = true;
  c.ownReport(s);

  // Before stageTrustedContext runs there is no context to consult, so even a listed name is not
  // withheld.
  EXPECT_FALSE(graceSuppressed(c, "login_iframe"));  // trusted context not made
  stageTrustedContext(c);
  clearLog();
  // Grace::Window behaves like graceSuppressed here: each call logs its own social_brand line and
  // echoes the name exactly as it was passed, capitals included.
  EXPECT_TRUE(graceWithholds(c, Grace::Window, "login_iframe"));
  EXPECT_TRUE(graceSuppressed(c, "LOGIN_IFRAME"));
  EXPECT_EQ(lines(), (V{"[GRACE] Suppressing login_iframe due to social_brand signal",
                        "[GRACE] Suppressing LOGIN_IFRAME due to social_brand signal"}));
  clearLog();
  EXPECT_TRUE(graceWithholds(c, Grace::Cms, "oauth_off_idp"));
  // Each check reads only its own list: anti_automation is on the commerce list, not the CMS one.
  EXPECT_FALSE(graceWithholds(c, Grace::Cms, "anti_automation"));
  EXPECT_TRUE(graceWithholds(c, Grace::Commerce, "anti_automation"));
  EXPECT_TRUE(lines().empty());  // the CMS and commerce tests log nothing

  g.MinTrustedSignals = 10;  // ignored by the CMS and commerce tests
  // d is built after the edit, so it sees a MinTrustedSignals of 10.
  ScoreContext d = testing::contextWith(p);
  d.ownReport(s);
  stageTrustedContext(d);
  // Two social hits fall short of the minimum of 10, so the window check fails while the CMS and
  // commerce checks still withhold.
  EXPECT_FALSE(graceSuppressed(d, "login_iframe"));
  EXPECT_TRUE(cmsGraceSuppressed(d, "oauth_off_idp"));
  EXPECT_TRUE(commerceGraceSuppressed(d, "anti_automation"));
}

// The CMS and commerce disqualifier lists differ on purpose.
TEST(GraceDisqualifiersTest, CmsAndCommerceLists) {
  struct Case {
    const char* name;
    void (*edit)(PageSignals&);
    bool cmsWithheld;
    bool commerceWithheld;
  };
  // Each case starts from a page with a CMS first-party login and a known commerce platform, then
  // adds one signal. The two flags say whether each check still withholds h.
  const Case cases[] = {
      {"clean page", [](PageSignals&) {}, true, true},
      {"multi-brand phishing: CMS only", [](PageSignals& s) { s.IsMultiBrandPhishing = true; },
       false, true},
      {"exfiltration without high confidence: CMS only",
       [](PageSignals& s) { s.HasSuspiciousExfil = true; }, false, true},
      {"exfiltration with a high-confidence hit",
       [](PageSignals& s) {
         s.HasSuspiciousExfil = true;
         // The high-confidence hit is what makes exfiltration disqualify commerce as well as CMS.
         s.HighConfidenceExfilCount = 1;
       },
       false, false},
      {"low-confidence government impersonation: CMS only",
       [](PageSignals& s) {
         s.HasGovImpersonation = true;
         s.GovImpersonationConfidence = "low";
       },
       false, true},
      {"medium government impersonation",
       [](PageSignals& s) {
         s.HasGovImpersonation = true;
         s.GovImpersonationConfidence = "medium";
       },
       false, false},
      {"confidence compared exactly",
       [](PageSignals& s) {
         s.HasGovImpersonation = true;
         // "High" with a capital disqualifies only CMS. This shows the commerce check compares the
         // confidence string exactly, while "medium" disqualifies both checks.
         s.GovImpersonationConfidence = "High";
       },
       false, true},
      {"blob login: commerce only", [](PageSignals& s) { s.HasBlobUrlLogin = true; }, true, false},
      {"hidden login flow: commerce only", [](PageSignals& s) { s.HasHiddenLoginFlow = true; },
       true, false},
      {"phishing kit: both", [](PageSignals& s) { s.HasPhishingKitDom = true; }, false, false},
  };
  records::Policy p;
  auto& g = p.Heuristics.LegitEvidence.GraceWindowSuppression;
  g.Enabled = true;
  g.SuppressOnCmsFirstParty = {"h"};
  g.SuppressOnKnownCommercePlatform = {"h"};
  for (const auto& c : cases) {
    PageSignals s;
    s.HasCmsFirstPartyLogin = true;
    s.HasKnownCommercePlatform = true;
    c.edit(s);
    // A fresh context for each case keeps one case's signals from leaking into the next.
    // stageTrustedContext must run before the checks.
    ScoreContext ctx = testing::contextWith(p);
    ctx.ownReport(s);
    stageTrustedContext(ctx);
    EXPECT_EQ(cmsGraceSuppressed(ctx, "h"), c.cmsWithheld) << c.name;
    EXPECT_EQ(commerceGraceSuppressed(ctx, "h"), c.commerceWithheld) << c.name;
  }
}

}  // namespace
}  // namespace scoring
