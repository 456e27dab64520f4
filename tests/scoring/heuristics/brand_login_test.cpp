#include "scoring/heuristics/brand_login.h"

#include <gtest/gtest.h>

#include "page_stage_fixture.h"

namespace scoring {
namespace {

using records::PageForm;
using records::PageSignals;
using records::Policy;
using V = std::vector<std::string>;
using TV = std::vector<records::TextView>;

using Case = testing::PageCase;
using testing::graceOnSocial;
using testing::noPolicy;
using testing::noSignals;

class BrandLoginTest : public testing::PageStageTest {};

// One stage sets the four BrandLogin flags. A host under a configured suffix is a restricted brand
// TLD, marked safe and suppressing impersonation tags. This holds unless back-off is on and a
// strong phishing signal is present, which logs and keeps the full score. OIDC context needs a
// coherent authorization request with enough markers and no strong signal. The default minimum
// admits this URL's four markers, and a minimum of 5 does not.
TEST_F(BrandLoginTest, RestrictedBrandTldAndOidcContext) {
  struct Row {
    const char* name;
    std::string url;
    // Applies this row's changes to a fresh default Policy.
    void (*edit)(Policy&);
    bool strong;
    bool isTld, safe, suppress, oidc;
    V lines;
  };
  // The suffix is written with its dot here, while the back-off row uses the bare form; both match
  // my.example.bank.
  auto tld = [](Policy& p) {
    auto& rb = p.Heuristics.RestrictedBrandTldContext;
    rb.Enabled = true;
    rb.Suffixes = {".bank"};
    rb.SuppressImpersonationTags = true;
  };
  // A coherent request with four markers, on a host outside the restricted suffixes.
  const char* oidcURL =
      "https://id.shop.example.net/authorize?response_type=code&client_id=a&redirect_uri=b"
      "&scope=openid";
  const Row rows[] = {
      {"brand TLD", "https://my.example.bank/", tld, false, true, true, true, false, {}},
      {"brand TLD backed off",
       "https://my.example.bank/",
       [](Policy& p) {
         p.Heuristics.RestrictedBrandTldContext.Enabled = true;
         p.Heuristics.RestrictedBrandTldContext.Suffixes = {"bank"};
         p.Heuristics.RestrictedBrandTldContext.BackoffOnStrongSignals = true;
       },
       true,
       true,
       false,
       false,
       false,
       {"[SCORE] restricted_brand_tld_context backed off on my.example.bank - strong phishing "
        "signal present (compromised-host/spoofing posture); full score stands"}},
      {"strong signal without back-off",
       "https://my.example.bank/",
       tld,
       true,
       true,
       true,
       true,
       false,
       {}},
      {"other host", "https://my.example.net/", tld, false, false, false, false, false, {}},
      {"coherent OIDC, four markers by default",
       oidcURL,
       [](Policy& p) { p.Heuristics.OidcProtocolContext.Enabled = true; },
       false,
       false,
       false,
       false,
       true,
       {"[SCORE] oidc_protocol_context active on id.shop.example.net - coherent OIDC "
        "authorization request (markers=4); soft tags grace-eligible"}},
      {"OIDC markers below the minimum",
       oidcURL,
       [](Policy& p) {
         p.Heuristics.OidcProtocolContext.Enabled = true;
         p.Heuristics.OidcProtocolContext.MinMarkers = 5;
       },
       false,
       false,
       false,
       false,
       false,
       {}},
      {"OIDC with a strong phishing signal",
       oidcURL,
       [](Policy& p) { p.Heuristics.OidcProtocolContext.Enabled = true; },
       true,
       false,
       false,
       false,
       false,
       {}},
      {"OIDC context disabled", oidcURL, noPolicy, false, false, false, false, false, {}},
  };
  for (const auto& r : rows) {
    Policy p;
    r.edit(p);
    PageSignals s;
    // The strong-signal column is modelled by HasPhishingKitDom alone.
    s.HasPhishingKitDom = r.strong;
    // Runs only this stage on the row's URL and returns the score, tags and log lines.
    const auto o = outcome(p, s, {stageBrandTldOidcContext}, r.url);
    const BrandLogin& b = lastContext().values<BrandLogin>();
    EXPECT_EQ(b.isRestrictedBrandTld, r.isTld) << r.name;
    EXPECT_EQ(b.isRestrictedBrandTldSafe, r.safe) << r.name;
    EXPECT_EQ(b.suppressImpersonationOnBrandTld, r.suppress) << r.name;
    EXPECT_EQ(b.hasCoherentOidcAuth, r.oidc) << r.name;
    EXPECT_EQ(o.lines, r.lines) << r.name;
  }
}

// oauth_off_idp weighs 25 when the page carries OAuth parameters on a domain not listed as an
// identity provider. Federated sign-in, same-site OAuth and the CMS first-party rule each suppress
// it with their own tag and no weight, and the CMS case logs the platform. In the grace row, the
// social_brand signal suppresses it and a GRACE line is logged.
TEST_F(BrandLoginTest, OAuthOffIdentityProvider) {
  auto weighed = [](Policy& p) { p.Heuristics.PagePenalties["oauth_off_idp"] = 25; };
  const Case cases[] = {
      {"weighed", weighed, [](PageSignals& s) { s.HasOAuthParams = true; }, 25, {"oauth_off_idp"}},
      {"no OAuth parameters", weighed, noSignals, 0, {}},
      {"on an identity provider",
       [](Policy& p) {
         p.Heuristics.PagePenalties["oauth_off_idp"] = 25;
         // example.net is the page's own registrable domain, so the page counts as an identity
         // provider.
         p.Allowlist.IdP = {"example.net"};
       },
       [](PageSignals& s) { s.HasOAuthParams = true; },
       0,
       {}},
      {"federated sign-in present",
       weighed,
       [](PageSignals& s) {
         s.HasOAuthParams = true;
         s.FederatedGoogleButton = true;
       },
       0,
       {"federated_google", "oauth_off_idp_suppressed"}},
      {"same-site OAuth",
       weighed,
       [](PageSignals& s) {
         s.HasOAuthParams = true;
         s.HasOAuthSameSite = true;
       },
       0,
       {"oauth_off_idp_suppressed", "oauth_same_site"}},
      {"CMS first party",
       [](Policy& p) {
         p.Heuristics.PagePenalties["oauth_off_idp"] = 25;
         p.Heuristics.LegitEvidence.GraceWindowSuppression.Enabled = true;
         p.Heuristics.LegitEvidence.GraceWindowSuppression.SuppressOnCmsFirstParty = {
             "oauth_off_idp"};
       },
       [](PageSignals& s) {
         s.HasOAuthParams = true;
         s.HasCmsFirstPartyLogin = true;
         s.CmsPlatform = "wordpress";
       },
       0,
       {"oauth_off_idp_suppressed_cms"},
       {"[SCORE] oauth_off_idp suppressed (CMS first-party) on shop.example.net: "
        "platform=wordpress"}},
      {"grace window",
       [](Policy& p) {
         p.Heuristics.PagePenalties["oauth_off_idp"] = 25;
         graceOnSocial(p, {"oauth_off_idp"});
       },
       [](PageSignals& s) {
         s.HasOAuthParams = true;
         s.SocialBrandHits = 1;
       },
       1,
       {"oauth_off_idp_suppressed_grace", "social_brand"},
       {"[GRACE] Suppressing oauth_off_idp due to social_brand signal"}},
  };
  runTable(cases, {stageOAuthOffIdP});
}

// login_on_untrusted is weighed only when a credential-collection vector is present. Without one
// it is gated, and the log lists the counts and flags it checked. A cross-origin login frame on an
// allowlisted identity provider is no vector. A divisor of 2 or more softens by integer division:
// 25 / 2 = 12 for a blob login with no password inputs or forms, 25 / 3 = 8 for a CMS first-party
// login, 25 / 4 = 6 for legit evidence. A weight of -25 / 2 truncates toward zero to -12.
TEST_F(BrandLoginTest, LoginOnUntrustedHost) {
  auto soften = [](Policy& p) {
    p.Heuristics.PagePenalties["login_on_untrusted"] = 25;
    auto& le = p.Heuristics.LegitEvidence;
    le.LoginOnUntrustedSoftenNoCredentials = true;
    le.LoginOnUntrustedNoCredentialsDivisor = 2;
    le.LoginOnUntrustedSoftenCmsDivisor = 3;
    le.LoginOnUntrustedSoftenOnLegit = true;
    le.LoginOnUntrustedMinLegitSignals = 1;
    le.LoginOnUntrustedSoftenDivisor = 4;
  };
  const Case cases[] = {
      {"gated without a credential vector",
       soften,
       [](PageSignals& s) { s.LooksLogin = true; },
       0,
       {},
       {"[SCORE] login_on_untrusted gated - no credential-collection vector on shop.example.net "
        "(pw_inputs=0 hidden_pw=0 hidden_flow=false iframe_xo=false blob=false)"}},
      {"a trusted login frame is no vector",
       [](Policy& p) { p.Allowlist.IdP = {"okta.com"}; },
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.LoginIframeCrossOrigin = true;
         s.LoginIframeXoETLD1 = "okta.com";
       },
       0,
       {},
       {"[SCORE] login_on_untrusted gated - no credential-collection vector on shop.example.net "
        "(pw_inputs=0 hidden_pw=0 hidden_flow=false iframe_xo=true blob=false)"}},
      {"blob login without password or forms: no-credentials softening",
       soften,
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.HasBlobUrlLogin = true;
       },
       12,
       {"login_on_untrusted_softened_no_creds"},
       {"[SCORE] login_on_untrusted softened - no password inputs or forms on shop.example.net"}},
      {"CMS softening",
       soften,
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.PasswordInputCount = 1;
         s.HasCmsFirstPartyLogin = true;
         s.CmsPlatform = "joomla";
       },
       8,
       {"login_on_untrusted_softened_cms"},
       {"[SCORE] login_on_untrusted softened - CMS first-party login on shop.example.net: "
        "platform=joomla"}},
      {"legit softening, no line",
       [](Policy& p) {
         p.Heuristics.PagePenalties["login_on_untrusted"] = 25;
         auto& le = p.Heuristics.LegitEvidence;
         le.LoginOnUntrustedSoftenOnLegit = true;
         le.LoginOnUntrustedSoftenDivisor = 4;
         // The cookie-consent bonus adds -1 with its own tag, so legit softening gives 6 - 1 = 5.
         le.CookieConsentBonus = -1;
       },
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.HiddenPasswordSections = 1;
         s.HasCookieConsent = true;
       },
       5,
       {"legit_cookie_consent", "login_on_untrusted_softened_legit"}},
      {"divisor below 2 does not soften",
       [](Policy& p) {
         p.Heuristics.PagePenalties["login_on_untrusted"] = 25;
         p.Heuristics.LegitEvidence.LoginOnUntrustedSoftenNoCredentials = true;
         // A divisor of 1 would change nothing, so the full 25 and the plain tag stand.
         p.Heuristics.LegitEvidence.LoginOnUntrustedNoCredentialsDivisor = 1;
       },
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.HasHiddenLoginFlow = true;
       },
       25,
       {"login_on_untrusted"}},
      {"negative weight divides toward zero",
       [](Policy& p) {
         p.Heuristics.PagePenalties["login_on_untrusted"] = -25;
         p.Heuristics.LegitEvidence.LoginOnUntrustedSoftenNoCredentials = true;
         p.Heuristics.LegitEvidence.LoginOnUntrustedNoCredentialsDivisor = 2;
       },
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.HasBlobUrlLogin = true;
       },
       -12,
       {"login_on_untrusted_softened_no_creds"},
       {"[SCORE] login_on_untrusted softened - no password inputs or forms on shop.example.net"}},
      {"missing weight still tags",
       noPolicy,
       [](PageSignals& s) {
         s.LooksLogin = true;
         // With no weight for login_on_untrusted, the tag is still given and the score is 0.
         s.PasswordInputCount = 2;
       },
       0,
       {"login_on_untrusted"}},
  };
  runTable(cases, {stageLoginUntrustedHost});
}

// Every static cloud host is tagged cloud_static_host. With login evidence, such as LooksLogin, a
// tech-support scam, a full-viewport cross-origin frame, a random hex subdomain or device-code
// phishing, it also weighs cloud_static_login, 10, plus the provider's penalty and tags. So blob
// storage scores 10 + 5 = 15, cloudfront.net and s3.amazonaws.com score 10 + 6 = 16, and
// firebaseapp.com scores 10 + 7 = 17. azurestaticapps.net gets 10 with no azure_static_phish.
TEST_F(BrandLoginTest, StaticCloudHosting) {
  auto weights = [](Policy& p) {
    p.Heuristics.PagePenalties = {{"cloud_static_login", 10},
                                  {"azure_static_phish", 5},
                                  {"aws_static_phish", 6},
                                  {"gcp_static_phish", 7}};
  };
  auto login = [](PageSignals& s) { s.LooksLogin = true; };
  const Case cases[] = {
      {"cloud host without evidence",
       weights,
       noSignals,
       0,
       {"cloud_static_host"},
       {},
       "https://acct.blob.core.windows.net/"},
      {"Azure storage",
       weights,
       login,
       15,
       {"azure_static_login", "azure_static_phish", "azure_windowsnet_login", "cloud_static_host",
        "cloud_static_login"},
       {},
       "https://acct.blob.core.windows.net/"},
      {"Azure Static Web Apps",
       weights,
       [](PageSignals& s) { s.HasTechSupportScam = true; },
       10,
       {"azure_static_login", "cloud_static_host", "cloud_static_login"},
       {},
       "https://x.azurestaticapps.net/"},
      {"CloudFront",
       weights,
       [](PageSignals& s) { s.FullViewportXOIframe = true; },
       16,
       {"aws_cloudfront_login", "aws_static_phish", "cloud_static_host", "cloud_static_login"},
       {},
       "https://d1.cloudfront.net/"},
      {"S3",
       weights,
       [](PageSignals& s) { s.HasRandomHexSubdomain = true; },
       16,
       {"aws_s3_login", "aws_static_phish", "cloud_static_host", "cloud_static_login"},
       {},
       "https://bucket.s3.amazonaws.com/"},
      {"Firebase",
       weights,
       [](PageSignals& s) { s.HasDeviceCodePhishing = true; },
       17,
       {"cloud_static_host", "cloud_static_login", "gcp_static_login", "gcp_static_phish"},
       {},
       "https://app.firebaseapp.com/"},
  };
  runTable(cases, {stageStaticCloudHosting});
}

// form_action_cross_domain weighs 22 once, however many password forms post to foreign domains.
// Forms posting to the page's own domain or to an allowlisted one are skipped, as are forms
// without a password field and forms with an empty action domain.
TEST_F(BrandLoginTest, CrossDomainFormAction) {
  auto weight = [](Policy& p) {
    p.Heuristics.PagePenalties["form_action_cross_domain"] = 22;
    p.Allowlist.ETLDPlusOne = {"paypal.com"};
  };
  const Case cases[] = {
      {"two foreign password forms, one weight",
       weight,
       [](PageSignals& s) {
         s.Forms = {PageForm{"POST", "evil.test", true}, PageForm{"POST", "other.test", true}};
       },
       22,
       {"form_action_cross_domain"}},
      {"skips own site, allowlisted and password-less forms",
       weight,
       [](PageSignals& s) {
         s.Forms = {PageForm{"POST", "example.net", true}, PageForm{"POST", "paypal.com", true},
                    PageForm{"POST", "evil.test", false}, PageForm{"POST", "", true}};
       },
       0,
       {}},
  };
  runTable(cases, {stageCrossDomainFormAction});
}

// Shared brand setup. brand_text_mismatch weighs 30, one token is padded and capitalised, and one
// family member is capitalised, which shows that both lists are trimmed and compared in lower
// case.
Policy brandPolicy() {
  Policy p;
  auto& h = p.Heuristics;
  h.PagePenalties["brand_text_mismatch"] = 30;
  h.BrandTokens = {" Microsoft ", "office365", "okta", "paypal", "google"};
  h.BrandFamilies = {{"microsoft", {"microsoft", "office365"}},
                     {"okta", {"okta"}},
                     {"paypal", {"PayPal"}},
                     {"google", {"google"}}};
  return p;
}

// stageBrandText matches hit texts that contain a token and groups them by family. On a login page
// whose own domain does not name a matched brand, it weighs brand_text_mismatch once, with tags
// for each family and matched hit text. A debug line with the sorted hit map is logged for every
// login page. The rows suppress it through dedicated detectors covering every matched family,
// HasGoogleMapsEmbed with a hit in the google family, two federated signals, or legit evidence.
TEST_F(BrandLoginTest, BrandText) {
  // Rows that need more than the shared policy assign brandPolicy first and then edit it.
  auto base = [](Policy& p) { p = brandPolicy(); };
  // Hits are logged in map[key:count] form, with keys sorted.
  const std::string debugMsOkta =
      "[DEBUG] brand_text host=shop.example.net etld1=example.net "
      "url=https://shop.example.net/login hits=map[microsoft login:2 okta:1]";
  auto msOkta = [](PageSignals& s) {
    s.LooksLogin = true;
    s.BrandTextHits = {{"microsoft login", 2}, {"okta", 1}};
  };
  // With a softening divisor and three families, the weight becomes 30 / 4 = 7.5, rounded up to 8,
  // and brand_text_aggregator is tagged. The office365 hit gives both its family's tag and its
  // own. Hits below BrandTextMinHits, or texts that match no token, count for nothing.
  const Case cases[] = {
      {"dedicated detectors silent",
       base,
       msOkta,
       0,
       {"brand_text_mismatch_suppressed_dedicated"},
       {debugMsOkta,
        "[SCORE] brand_text_mismatch suppressed on shop.example.net - dedicated brand "
        "detector(s) found no impersonation (familyHits=map[microsoft:2 okta:1])"}},
      {"a family without a dedicated detector is weighed",
       base,
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.BrandTextHits = {{"okta", 1}, {"paypal", 1}};
       },
       30,
       {"brand_text_mismatch", "brand_text_okta", "brand_text_paypal"},
       {"[DEBUG] brand_text host=shop.example.net etld1=example.net "
        "url=https://shop.example.net/login hits=map[okta:1 paypal:1]"}},
      {"aggregator softening rounds up",
       [](Policy& p) {
         p = brandPolicy();
         p.Heuristics.BrandAggregatorSoftenDivisor = 4;
       },
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.BrandTextHits = {{"paypal", 1}, {"okta", 1}, {"office365", 1}};
       },
       8,
       {"brand_text_aggregator", "brand_text_microsoft", "brand_text_mismatch",
        "brand_text_office365", "brand_text_okta", "brand_text_paypal"},
       {"[DEBUG] brand_text host=shop.example.net etld1=example.net "
        "url=https://shop.example.net/login hits=map[office365:1 okta:1 paypal:1]"}},
      {"own domain names a brand",
       base,
       msOkta,
       0,
       {},
       {"[DEBUG] brand_text host=okta.example.net etld1=okta.net url=https://okta.example.net/ "
        "hits=map[microsoft login:2 okta:1]"}},
      {"Google Maps attribution",
       base,
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.HasGoogleMapsEmbed = true;
         s.BrandTextHits = {{"google", 1}, {"paypal", 3}};
       },
       0,
       {"brand_text_mismatch_suppressed_maps"},
       {"[DEBUG] brand_text host=shop.example.net etld1=example.net "
        "url=https://shop.example.net/login hits=map[google:1 paypal:3]",
        "[SCORE] brand_text_mismatch suppressed - Google Maps embed provides Google attribution "
        "on shop.example.net"}},
      {"federated, default of two",
       [](Policy& p) {
         p = brandPolicy();
         p.Heuristics.BrandMismatchSuppressOnFederated = true;
       },
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.BrandTextHits = {{"paypal", 1}};
         s.FederatedGoogleButton = s.FederatedAppleButton = true;
       },
       0,
       {"brand_text_mismatch_suppressed", "federated_apple", "federated_google"},
       {"[DEBUG] brand_text host=shop.example.net etld1=example.net "
        "url=https://shop.example.net/login hits=map[paypal:1]"}},
      {"legit evidence, any count",
       [](Policy& p) {
         p = brandPolicy();
         p.Heuristics.LegitEvidence.BrandMismatchSuppressOnLegit = true;
       },
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.BrandTextHits = {{"paypal", 1}};
       },
       0,
       {"brand_text_mismatch_suppressed_legit"},
       {"[DEBUG] brand_text host=shop.example.net etld1=example.net "
        "url=https://shop.example.net/login hits=map[paypal:1]"}},
      {"below the minimum hits",
       [](Policy& p) {
         p = brandPolicy();
         p.Heuristics.BrandTextMinHits = 3;
       },
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.BrandTextHits = {{"paypal", 2}, {"unrelated", 5}, {"okta", 0}};
       },
       0,
       {},
       {"[DEBUG] brand_text host=shop.example.net etld1=example.net "
        "url=https://shop.example.net/login hits=map[okta:0 paypal:2 unrelated:5]"}},
      {"grace window",
       [](Policy& p) {
         p = brandPolicy();
         graceOnSocial(p, {"brand_text_mismatch"});
       },
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.SocialBrandHits = 1;
         s.BrandTextHits = {{"paypal", 1}};
       },
       1,
       {"brand_text_mismatch_suppressed_grace", "social_brand"},
       {"[DEBUG] brand_text host=shop.example.net etld1=example.net "
        "url=https://shop.example.net/login hits=map[paypal:1]",
        "[GRACE] Suppressing brand_text_mismatch due to social_brand signal"}},
      {"not a login page",
       base,
       [](PageSignals& s) {
         s.BrandTextHits = {{"paypal", 1}};
       },
       0,
       {}},
  };
  // Copied out of the const array so that row 3, the own-domain row, can be edited.
  std::vector<Case> rows(std::begin(cases), std::end(cases));
  // The own-domain row needs a domain that names a brand.
  rows[3].url = "https://login.okta.net/";
  // The debug line repeats the host, its registrable domain and the URL, so its expected text
  // changes with the URL.
  rows[3].lines = {
      "[DEBUG] brand_text host=login.okta.net etld1=okta.net url=https://login.okta.net/ "
      "hits=map[microsoft login:2 okta:1]"};
  runTable(rows, {stageBrandText});
}

// A token listed under two families belongs to the family whose name sorts
// first, and the first matched hit text is the smallest key: the same report
// gives the same tags every time.
TEST_F(BrandLoginTest, BrandTextIsDeterministic) {
  Policy p = brandPolicy();
  // office365 now sits in three families, and 365suite sorts first, so it takes the token.
  p.Heuristics.BrandFamilies["365suite"] = {"office365"};
  p.Heuristics.BrandFamilies["zeta"] = {"office365"};
  PageSignals s;
  s.LooksLogin = true;
  // Of the two office365 hits, my office365 is the smaller key and gives the hit-text tag.
  s.BrandTextHits = {{"office365 sign in", 1}, {"my office365", 1}, {"paypal", 1}};
  // Three runs guard against tags that follow map or hash iteration order.
  for (int run = 0; run < 3; ++run) {
    const auto o = outcome(p, s, {stageBrandText});
    EXPECT_EQ(o.tags, (V{"brand_text_365suite", "brand_text_mismatch", "brand_text_my office365",
                         "brand_text_paypal"}));
    // There are two families but no softening divisor, so the full weight of 30 stands.
    EXPECT_EQ(o.heur, 30);
    // isAggregator is true with two families, even though no aggregator tag appears without a
    // divisor.
    EXPECT_EQ(lastContext().values<BrandLogin>().aggregatorFamilies, (V{"365suite", "paypal"}));
    EXPECT_TRUE(lastContext().values<BrandLogin>().isAggregator);
  }
}

// The lowered token lists are kept per policy snapshot: a reload with other
// tokens is seen by the next request.
TEST_F(BrandLoginTest, BrandTokensFollowAReload) {
  PageSignals s;
  s.LooksLogin = true;
  s.BrandTextHits = {{"paypal", 1}};
  Policy p = brandPolicy();
  // Both thresholds are set to 1000, far above any score these runs reach.
  p.Thresholds = {1000, 1000};
  // install publishes the policy, and run then scores a whole request against whichever policy is
  // current.
  install(p);
  auto has = [](const records::scoreResp& v, const char* tag) {
    return std::find(v.Tags.begin(), v.Tags.end(), tag) != v.Tags.end();
  };
  EXPECT_TRUE(has(run("https://shop.example.net/login", 10, &s), "brand_text_paypal"));
  // A second run under the same policy must give the same answer.
  EXPECT_TRUE(has(run("https://shop.example.net/login", 10, &s), "brand_text_paypal"));
  p.Heuristics.BrandTokens = {"okta"};
  install(p);
  // With only the other token configured, the hit matches nothing and no mismatch is raised.
  EXPECT_FALSE(has(run("https://shop.example.net/login", 10, &s), "brand_text_mismatch"));
  // The mixed-case token still matches the lower-case hit, and the new family name shows in the
  // tag.
  p.Heuristics.BrandTokens = {"PayPal"};
  p.Heuristics.BrandFamilies = {{"payments", {"paypal"}}};
  install(p);
  EXPECT_TRUE(has(run("https://shop.example.net/login", 10, &s), "brand_text_payments"));
}

// On a login page, stageBrandAssets checks the registrable domains of loaded assets. The page's
// own and allowlisted domains are skipped, and a host matching an allow token is tagged
// brand_asset_allowed_ with its normalised form. A foreign domain naming a brand token weighs
// brand_asset_mismatch, 20, once however many match. Each of these suppresses it: a maps embed, a
// heavy-marketing site with cookie consent, or at least two federated signals even when the
// minimum is set to 1.
TEST_F(BrandLoginTest, BrandAssets) {
  auto base = [](Policy& p) {
    p = brandPolicy();
    p.Heuristics.PagePenalties["brand_asset_mismatch"] = 20;
    p.Heuristics.BrandAssetsAllowTokens = {"cdn assets"};
    p.Allowlist.ETLDPlusOne = {"paypalobjects.com"};
  };
  const Case cases[] = {
      {"first mismatch weighed once",
       base,
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.AssetETLD1s = TV{"example.net", "paypalobjects.com", "www.cdn-assets_okta.com",
                            "okta-cdn.com", "microsoft-cdn.com"};
       },
       20,
       {"brand_asset_allowed_cdn assets okta com", "brand_asset_mismatch"}},
      {"maps embed loads Google assets",
       base,
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.HasGoogleMapsEmbed = true;
         s.AssetETLD1s = TV{"googleapis.com", "paypal-cdn.com"};
       },
       0,
       {"brand_asset_mismatch_suppressed_maps"},
       {"[SCORE] brand_asset_mismatch suppressed - Google Maps embed loads Google assets on "
        "shop.example.net"}},
      {"one federated signal is not enough, whatever the minimum",
       [](Policy& p) {
         p = brandPolicy();
         p.Heuristics.PagePenalties["brand_asset_mismatch"] = 20;
         p.Heuristics.BrandMismatchSuppressOnFederated = true;
         p.Heuristics.BrandMismatchMinFederatedSignals = 1;
       },
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.OAuthGoogle = true;
         s.AssetETLD1s = TV{"okta-cdn.com"};
       },
       20,
       {"brand_asset_mismatch", "federated_google"}},
      {"two federated signals",
       [](Policy& p) {
         p = brandPolicy();
         p.Heuristics.BrandMismatchSuppressOnFederated = true;
       },
       [](PageSignals& s) {
         s.LooksLogin = true;
         // Each listed OAuth provider counts as a federated signal and gets its own tag.
         s.OAuthProviders = TV{"google", "apple"};
         s.AssetETLD1s = TV{"okta-cdn.com"};
       },
       0,
       {"brand_mismatch_suppressed", "federated_apple", "federated_google"}},
      {"enterprise site",
       base,
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.IsHeavyMarketingSite = s.HasCookieConsent = true;
         s.AssetETLD1s = TV{"okta-cdn.com"};
       },
       0,
       {"brand_asset_mismatch_suppressed_enterprise"},
       {"[SCORE] brand_asset_mismatch suppressed on enterprise site shop.example.net "
        "(heavy_marketing + cookie_consent)"}},
  };
  runTable(cases, {stageBrandAssets});
}

TEST_F(BrandLoginTest, DeepFirstPartyAndSiteBrandCluster) {
  auto base = [](Policy& p) {
    p = brandPolicy();
    p.Heuristics.PagePenalties.clear();
    p.Heuristics.DeepAppBonus = -7;
    p.Heuristics.DeepAppMaxThirdPartyHosts = 1;
    p.Heuristics.SiteBrandClusters = {{"example.net", {" Acme ", "acmepay", ""}}};
    p.Heuristics.SiteBrandClusterBonus = -9;
    p.Heuristics.SiteBrandClusterMinHits = 3;
  };
  const std::string debug =
      "[DEBUG] brand_text host=shop.example.net etld1=example.net "
      "url=https://shop.example.net/login hits=map[okta:1 paypal:1]";
  const V brandTags = {"brand_text_mismatch", "brand_text_okta", "brand_text_paypal"};
  // Builds the expected sorted tags from the three brand text tags plus the row's extras.
  auto with = [&](V extra) {
    V t = brandTags;
    t.insert(t.end(), extra.begin(), extra.end());
    std::sort(t.begin(), t.end());
    return t;
  };
  const Case cases[] = {
      {"deep first party and site cluster",
       base,
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.BrandTextHits = {{"okta", 1}, {"paypal", 1}};
         s.AssetETLD1s = TV{"example.net", " EXAMPLE.net", "cdn.test", ""};
         s.SiteBrandHits = {{"acme", 2}, {"acmepay", 1}};
       },
       -16,
       with({"deep_first_party_assets", "site_brand_cluster"}),
       {debug}},
      {"too many foreign hosts",
       base,
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.BrandTextHits = {{"okta", 1}, {"paypal", 1}};
         s.AssetETLD1s = TV{"example.net", "a.test", "b.test"};
       },
       0,
       with({}),
       {debug}},
      {"phishing override",
       base,
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.BrandTextHits = {{"okta", 1}, {"paypal", 1}};
         s.AssetETLD1s = TV{"example.net", "a.test", "b.test"};
         s.HasTextObfuscation = true;
       },
       0,
       with({"deep_first_party_suppressed_phishing"}),
       {debug,
        "[SCORE] deep_first_party_assets suppressed due to phishing signals on "
        "shop.example.net"}},
      {"site hits below the minimum",
       base,
       [](PageSignals& s) {
         s.LooksLogin = true;
         s.BrandTextHits = {{"okta", 1}, {"paypal", 1}};
         s.SiteBrandHits = {{"acme", 2}};
       },
       0,
       with({}),
       {debug}},
      {"not an aggregator",
       base,
       [](PageSignals& s) {
         s.AssetETLD1s = TV{"example.net"};
         s.SiteBrandHits = {{"acme", 5}};
       },
       0,
       {}},
  };
  runTable(cases, {stageBrandText, stageDeepFirstParty});
}

// A cross-origin login frame weighs login_iframe, and an overlay hint weighs overlay_mimic. Both
// together add brand_impersonation, 20 when it has no weight of its own, giving 18 + 10 + 20 = 48.
// Two federated signals suppress the impersonation and cut the frame to a third, 18 / 3 = 6. When
// stageBrandTldOidcContext, which runs first, sets the restricted brand TLD flag, the
// impersonation tag is suppressed and logged.
TEST_F(BrandLoginTest, LoginFrameOverlayImpersonation) {
  auto weights = [](Policy& p) {
    p.Heuristics.PagePenalties = {{"login_iframe", 18}, {"overlay_mimic", 10}};
  };
  auto frameAndOverlay = [](PageSignals& s) {
    s.LoginIframeCrossOrigin = true;
    s.LoginIframeXoETLD1 = "evil.test";
    s.OverlayHint = true;
  };
  const Case cases[] = {
      {"frame and overlay, impersonation default 20",
       weights,
       frameAndOverlay,
       48,
       {"brand_impersonation", "login_iframe", "overlay_mimic"}},
      {"two federated signals soften the frame by a third",
       [](Policy& p) {
         p.Heuristics.PagePenalties = {{"login_iframe", 18}};
         p.Heuristics.BrandMismatchSuppressOnFederated = true;
       },
       [](PageSignals& s) {
         s.LoginIframeCrossOrigin = true;
         s.FederatedGoogleButton = s.FederatedAppleButton = true;
         s.OverlayHint = true;
       },
       6,
       {"brand_impersonation_suppressed", "federated_apple", "federated_google",
        "login_iframe_softened", "overlay_mimic"}},
      {"grace window",
       [](Policy& p) {
         p.Heuristics.PagePenalties = {{"login_iframe", 18}};
         graceOnSocial(p, {"login_iframe"});
         // brand_impersonation joins the social-brand grace list, so both tags are suppressed and
         // logged in that order.
         p.Heuristics.LegitEvidence.GraceWindowSuppression.SuppressOnSocialBrand.push_back(
             "brand_impersonation");
       },
       [](PageSignals& s) {
         s.LoginIframeCrossOrigin = true;
         s.OverlayHint = true;
         s.SocialBrandHits = 1;
       },
       1,
       {"brand_impersonation_suppressed_grace", "login_iframe_suppressed_grace", "overlay_mimic",
        "social_brand"},
       {"[GRACE] Suppressing login_iframe due to social_brand signal",
        "[GRACE] Suppressing brand_impersonation due to social_brand signal"}},
      {"restricted brand TLD",
       [](Policy& p) {
         p.Heuristics.RestrictedBrandTldContext.Enabled = true;
         p.Heuristics.RestrictedBrandTldContext.Suffixes = {"net"};
         p.Heuristics.RestrictedBrandTldContext.SuppressImpersonationTags = true;
       },
       frameAndOverlay,
       0,
       {"brand_impersonation_suppressed_brand_tld", "login_iframe", "overlay_mimic"},
       {"[SCORE] brand_impersonation suppressed (restricted brand TLD) on shop.example.net"}},
  };
  runTable(cases, {stageBrandTldOidcContext, stageLoginFrameOverlay});
}

// On a page that stageBrandText marks as an aggregator, an overlay hint with FederatedGoogleGIS
// gives login_aggregator, and clearing that one flag removes the tag.
TEST_F(BrandLoginTest, LoginAggregator) {
  Policy p = brandPolicy();
  PageSignals s;
  s.LooksLogin = true;
  s.BrandTextHits = {{"okta", 1}, {"paypal", 1}};
  s.OverlayHint = true;
  s.FederatedGoogleGIS = true;
  auto o = outcome(p, s, {stageBrandText, stageLoginFrameOverlay});
  EXPECT_NE(std::find(o.tags.begin(), o.tags.end(), "login_aggregator"), o.tags.end());
  s.FederatedGoogleGIS = false;
  o = outcome(p, s, {stageBrandText, stageLoginFrameOverlay});
  EXPECT_EQ(std::find(o.tags.begin(), o.tags.end(), "login_aggregator"), o.tags.end());
}

}  // namespace
}  // namespace scoring
