// Credential forms, one-time codes, field names and exfiltration, kits and
// late indicators.
#include "scoring/heuristics/credential_kit.h"

#include <gtest/gtest.h>

#include "scoring/heuristics/brand_login.h"
#include "scoring/heuristics/trusted_context.h"
#include "stage_cases.h"

namespace scoring {
namespace {

using S = records::PageSignals;
using testing::StageCase;

const std::string H = "login.evil.example";

// Each accessor returns a reference into the context's value block of that type. Setup hooks write
// flags through it for a stage to read, and assertions read back what a stage stored.
CredentialKit& kit(ScoreContext& c) { return c.values<CredentialKit>(); }
TrustedContext& trusted(ScoreContext& c) { return c.values<TrustedContext>(); }
BrandLogin& brandLogin(ScoreContext& c) { return c.values<BrandLogin>(); }

// Expected tags are written in alphabetical order, while expected log lines follow the order in
// which the stage evaluates its rows. In the first case the log runs formless, script, asset, CSS,
// title, logo.
TEST(CredentialKitTest, CredentialForms) {
  // The six weights sum to 20+3+4+5+6+7 = 45, which is the score the full case expects when every
  // row fires.
  const records::PenaltyWeights w = {
      {"formless_credential_harvest", 20}, {"suspicious_external_script", 3},
      {"ms_asset_off_ms_domain", 4},       {"ms_css_asset_mismatch", 5},
      {"ms_title_impersonation", 6},       {"ms_logo_css_recreation", 7}};
  // Sets every input the six rows read. FormCount, SuspiciousScriptCount, MsAssetCount,
  // MsTitlePattern and MsColorCount reappear verbatim in the expected log lines.
  auto all = [](S& s) {
    s.FormlessCredentialHarvest = true;
    s.FormCount = 0;
    s.HasSuspiciousExternalScript = true;
    s.SuspiciousScriptCount = 2;
    s.HasMsAssetMismatch = true;
    s.MsAssetCount = 9;
    s.HasMsCssAsset = true;
    s.HasMsTitleImpersonation = true;
    s.MsTitlePattern = "Sign in to your account";
    s.HasMsLogoCss = true;
    s.MsColorCount = 4;
    s.LooksLogin = true;
  };
  // Each case gives a name, a page setup, weights, expected tags, expected score and expected log
  // lines. Optional trailing fields are a context hook, a policy tweak and grace lists (window,
  // cms, commerce).
  const std::vector<StageCase> cases = {
      {"every row weighed in order",
       all,
       w,
       {"formless_credential_harvest", "ms_asset_off_ms_domain", "ms_css_asset_mismatch",
        "ms_logo_css_recreation", "ms_title_impersonation", "suspicious_external_script"},
       45,
       {"[SCORE] formless_credential_harvest detected on " + H +
            ": form_count=0, has_password=true, has_login_button=true",
        "[SCORE] suspicious_external_script detected on " + H + ": count=2",
        "[SCORE] ms_asset_off_ms_domain detected on " + H + ": asset_count=9",
        "[SCORE] ms_css_asset_mismatch detected on " + H + " (MS CDN background in CSS)",
        "[SCORE] ms_title_impersonation detected on " + H + ": pattern=Sign in to your account",
        "[SCORE] ms_logo_css_recreation detected on " + H + ": color_count=4"}},
      {"silent without entries", all, {}, {}, 0, {}},
      {"not a login page: script and asset rows silent",
       [&](S& s) {
         // Only LooksLogin and four row flags are cleared, so HasSuspiciousExternalScript and
         // HasMsAssetMismatch stay set. The case expects silence, which shows that those two rows
         // also need a login page.
         all(s);
         s.LooksLogin = false;
         s.FormlessCredentialHarvest = false;
         s.HasMsCssAsset = false;
         s.HasMsTitleImpersonation = false;
         s.HasMsLogoCss = false;
       },
       w,
       {},
       0,
       {}},
      {"formless harvest withheld by grace whatever the weights",
       [](S& s) { s.FormlessCredentialHarvest = true; },
       {},
       {"formless_credential_harvest_suppressed_grace"},
       0,
       {testing::graceLine("formless_credential_harvest"),
        "[SCORE] formless_credential_harvest suppressed by grace window on " + H},
       nullptr,
       nullptr,
       {.window = {"formless_credential_harvest"}}},
  };
  // Runs stageCredentialForms once per case and checks tags, score and captured log lines against
  // the expectations.
  testing::runStageCases(stageCredentialForms, cases);
}

// One-time-code rows: high when a Microsoft indicator is present, medium when the codes are
// corroborated, and low confidence otherwise. Payment pages, hidden-only hits, CMS logins, brand
// TLDs and grace can each withhold the result.
TEST(CredentialKitTest, OneTimeCodes) {
  // The high row weighs 30 and the medium row 15; expected scores below are one of these or 0.
  const records::PenaltyWeights w = {{"ms_otp_phishing_high", 30}, {"ms_otp_phishing_medium", 15}};
  // Two visible placeholder hits on a login page with nothing else set. The final case shows this
  // shape alone is uncorroborated and only downgraded.
  auto otp = [](S& s) {
    s.OtpPlaceholderHits = 2;
    s.LooksLogin = true;
  };
  // Adding one password input corroborates the codes, as the "password input" row of
  // OtpCorroborationShapes also shows.
  auto corroborated = [&](S& s) {
    otp(s);
    s.PasswordInputCount = 1;
  };
  // Expected medium line, shared by every case where the medium row is weighed at 15.
  const std::string medium = "[SCORE] ms_otp_phishing_medium detected on " + H +
                             ": otp_hits=2 (no MS indicators, "
                             "corroborated)";
  // Expected line for the uncorroborated downgrade, which carries no weight.
  const std::string lowConfidence =
      "[SCORE] ms_otp_phishing_medium downgraded to "
      "low_confidence on " +
      H + ": otp_hits=2, no corroborating credential/exfil/brand vector";
  const std::vector<StageCase> cases = {
      {"payment page with codes: dual form, no OTP finding",
       [&](S& s) {
         // Payment fields together with codes mark a dual-form page. That suppression wins over
         // the Microsoft CSS indicator, which alone would give the 30-point high row. The log
         // reports payment_fields=4 from PaymentFieldTotal.
         otp(s);
         s.HasPaymentFormFields = true;
         s.PaymentFieldTotal = 4;
         s.HasMsCssAsset = true;
       },
       w,
       {"dual_form_suppression"},
       0,
       {"[SCORE] dual_form_suppression ACTIVE on " + H +
        ": payment_fields=4, otp_hits=2, mfa=false — suppressing OTP/MFA penalties"}},
      {"only hidden codes",
       [](S& s) {
         // With no visible hits and three hidden ones, the stage tags otp_all_hidden and weighs
         // nothing, even though the Microsoft CSS indicator is present.
         s.OtpPlaceholderHitsHidden = 3;
         s.LooksLogin = true;
         s.HasMsCssAsset = true;
       },
       w,
       {"otp_all_hidden"},
       0,
       {"[SCORE] otp_all_hidden on " + H +
        ": visible_hits=0, hidden_hits=3 — OTP signals were from hidden elements only"}},
      {"Microsoft indicator: high, also off a login page and on a CMS login",
       [&](S& s) {
         // The high row fires even with LooksLogin false and a CMS first-party login, both of
         // which block or withhold the medium row in later cases.
         otp(s);
         s.LooksLogin = false;
         s.HasCmsFirstPartyLogin = true;
         s.HasMsCssAsset = true;
       },
       w,
       {"ms_otp_phishing_high"},
       30,
       {"[SCORE] ms_otp_phishing_high detected on " + H +
        ": otp_hits=2, ms_css=true, ms_title=false, ms_logo=false, ms_asset=false"}},
      {"title mention counts as a Microsoft indicator",
       [&](S& s) {
         // With empty weights this page produces no tag at all, not even the low-confidence
         // downgrade the same codes get without MsInTitle.
         otp(s);
         s.MsInTitle = true;
       },
       {},
       {},
       0,
       {}},
      {"medium off a login page: nothing",
       [&](S& s) {
         // A corroborated page that is not a login page yields nothing.
         corroborated(s);
         s.LooksLogin = false;
       },
       w,
       {},
       0,
       {}},
      {"medium on a CMS first-party login",
       [&](S& s) {
         // A CMS first-party login withholds the medium row, and the platform string appears in
         // the log.
         corroborated(s);
         s.HasCmsFirstPartyLogin = true;
         s.CmsPlatform = "wordpress";
       },
       w,
       {"ms_otp_phishing_medium_suppressed_cms_login"},
       0,
       {"[SCORE] ms_otp_phishing_medium suppressed (CMS first-party login) on " + H +
        ": platform=wordpress, otp_hits=2"}},
      {"CMS login with a Google look-alike is not withheld",
       [&](S& s) {
         // Adding a Google look-alike keeps the CMS withholding from applying, so the full 15 is
         // weighed.
         corroborated(s);
         s.HasCmsFirstPartyLogin = true;
         s.HasGoogleGmailImpersonation = true;
       },
       w,
       {"ms_otp_phishing_medium"},
       15,
       {medium}},
      {"medium on a restricted brand TLD",
       corroborated,
       w,
       {"ms_otp_phishing_medium_suppressed_brand_tld"},
       0,
       {"[SCORE] ms_otp_phishing_medium suppressed (restricted brand TLD) on " + H +
        ": otp_hits=2"},
       [](ScoreContext& c) { brandLogin(c).suppressImpersonationOnBrandTld = true; }},
      {"heavy marketing without an MFA image: grace",
       [&](S& s) {
         // Heavy marketing without MFA image corroboration falls to grace. The log reports the
         // vendor count (7) and the three flags the grace decision reads.
         corroborated(s);
         s.IsHeavyMarketingSite = true;
         s.MarketingVendorCount = 7;
       },
       w,
       {"ms_otp_phishing_medium_suppressed_grace"},
       0,
       {"[GRACE] Suppressing ms_otp_phishing_medium on " + H +
        ": image_corroboration=false, heavy_marketing=true, marketing_vendors=7, oidc=false"}},
      {"heavy marketing with an MFA image: weighed (the image corroborates)",
       [&](S& s) {
         // Codes plus one MFA image count as image corroboration, as in OtpCorroborationShapes.
         // That keeps the heavy-marketing grace from applying, and medium is weighed even without
         // a password input.
         otp(s);
         s.IsHeavyMarketingSite = true;
         s.MfaImageHits = 1;
       },
       w,
       {"ms_otp_phishing_medium"},
       15,
       {medium}},
      {"marketing stack from the trusted context",
       corroborated,
       w,
       {"ms_otp_phishing_medium_suppressed_grace"},
       0,
       {"[GRACE] Suppressing ms_otp_phishing_medium on " + H +
        ": image_corroboration=false, heavy_marketing=false, marketing_vendors=0, oidc=false"},
       [](ScoreContext& c) { trusted(c).hasLegitMarketingStack = true; }},
      {"coherent OIDC request",
       corroborated,
       w,
       {"ms_otp_phishing_medium_suppressed_grace"},
       0,
       {"[GRACE] Suppressing ms_otp_phishing_medium on " + H +
        ": image_corroboration=false, heavy_marketing=false, marketing_vendors=0, oidc=true"},
       [](ScoreContext& c) { brandLogin(c).hasCoherentOidcAuth = true; }},
      {"grace window by name",
       corroborated,
       w,
       {"ms_otp_phishing_medium_suppressed_grace"},
       0,
       {testing::graceLine("ms_otp_phishing_medium"),
        "[GRACE] Suppressing ms_otp_phishing_medium on " + H +
            ": image_corroboration=false, heavy_marketing=false, marketing_vendors=0, oidc=false"},
       nullptr,
       nullptr,
       {.window = {"ms_otp_phishing_medium"}}},
      {"uncorroborated: low confidence, no weight",
       otp,
       w,
       {"ms_otp_phishing_medium_low_confidence"},
       0,
       {lowConfidence}},
      {"corroborated without an entry: silent", corroborated, {}, {}, 0, {}},
  };
  // The last cases show that a legit marketing stack in the trusted context or a coherent OIDC
  // request alone triggers grace, even with heavy_marketing=false. Without an entry for the row, a
  // corroborated page stays silent.
  testing::runStageCases(stageOneTimePasswords, cases);
}

// Each page shape that corroborates a code or MFA prompt, and what the
// request values come out as.
TEST(CredentialKitTest, OtpCorroborationShapes) {
  // corroborated, imageCorroboration and crossDomainForm are the expected values of the three kit
  // flags. The last two default to false so most rows list only the first.
  struct Case {
    const char* name;
    std::function<void(S&)> page;
    bool corroborated;
    bool imageCorroboration = false;
    bool crossDomainForm = false;
  };
  // Builds a page setup that appends one POST form with the given action domain and password flag.
  auto form = [](const char* action, bool pwd) {
    return [=](S& s) { s.Forms.push_back({"POST", action, pwd}); };
  };
  const Case cases[] = {
      {"nothing", [](S&) {}, false},
      {"code and one MFA image",
       [](S& s) {
         s.OtpPlaceholderHits = 1;
         s.MfaImageHits = 1;
       },
       true, true},
      {"phrase and two MFA images",
       [](S& s) {
         s.MfaPhraseHits = 1;
         s.MfaImageHits = 2;
       },
       true, true},
      {"phrase and one MFA image",
       [](S& s) {
         s.MfaPhraseHits = 1;
         s.MfaImageHits = 1;
       },
       false},
      {"password input", [](S& s) { s.PasswordInputCount = 1; }, true},
      {"hidden password section", [](S& s) { s.HiddenPasswordSections = 1; }, true},
      {"hidden login flow", [](S& s) { s.HasHiddenLoginFlow = true; }, true},
      {"cross-origin login frame", [](S& s) { s.LoginIframeCrossOrigin = true; }, true},
      {"blob login", [](S& s) { s.HasBlobUrlLogin = true; }, true},
      {"exfiltration", [](S& s) { s.HasSuspiciousExfil = true; }, true},
      {"formless harvest", [](S& s) { s.FormlessCredentialHarvest = true; }, true},
      {"kit DOM", [](S& s) { s.HasPhishingKitDom = true; }, true},
      {"multi-brand kit", [](S& s) { s.IsMultiBrandPhishing = true; }, true},
      {"Google look-alike", [](S& s) { s.HasGoogleGmailImpersonation = true; }, true},
      {"Apple look-alike", [](S& s) { s.HasAppleBrandImpersonation = true; }, true},
      {"Okta look-alike", [](S& s) { s.HasOktaBrandImpersonation = true; }, true},
      {"Meta look-alike", [](S& s) { s.HasMetaFacebookImpersonation = true; }, true},
      {"Microsoft sign-in look-alike", [](S& s) { s.HasMsEstsImpersonation = true; }, true},
      {"LinkedIn look-alike does not count", [](S& s) { s.HasLinkedInImpersonation = true; },
       false},
      {"password form to another domain", form("collect.example", true), true, false, true},
      {"password form to an allowlisted domain", form("partner.example", true), false},
      {"password form to a sub-domain of an allowlisted one", form("sso.partner.example", true),
       false},
      {"password form to its own domain", form("evil.example", true), false},
      {"password form without an action domain", form("", true), false},
      {"form without a password to another domain", form("collect.example", false), false},
  };
  // Each case gets a fresh context, so no flag carries over between cases.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    records::Policy p;
    // The capitalised entry still covers partner.example and sso.partner.example below, so
    // allowlist matching ignores case and includes sub-domains.
    p.Allowlist.ETLDPlusOne = {"Partner.example"};
    ScoreContext c;
    c.cfg = records::snapshotOf(p);
    // With the page's own eTLD+1 set to evil.example, a password form posting to evil.example is
    // not cross-domain.
    c.etld1 = "evil.example";
    c.host = H;
    // ownReport presumably hands back the page's signals record for the setup to fill before the
    // stage runs.
    k.page(c.ownReport({}));
    // Captures log output for the stage's run; this test asserts only on the kit flags, not the
    // lines.
    testsupport::LogCapture log;
    stageOneTimePasswords(c);
    // Shapes in the table show that code plus one MFA image corroborates, while a phrase needs two
    // images. A LinkedIn look-alike does not corroborate. A password form corroborates only when
    // it posts to a non-empty, non-allowlisted, foreign domain.
    EXPECT_EQ(kit(c).hasOtpMfaCorroboration, k.corroborated);
    EXPECT_EQ(kit(c).hasMfaImageCorroboration, k.imageCorroboration);
    EXPECT_EQ(kit(c).hasCrossDomainPwdForm, k.crossDomainForm);
  }
}

// Checks three more flags the one-time-password stage stores for later stages: dual-form page,
// all-hidden codes and legit-site signals.
TEST(CredentialKitTest, OtpRequestValues) {
  struct Case {
    const char* name;
    std::function<void(S&)> page;
    bool dualForm, allHidden, legitSite;
  };
  const Case cases[] = {
      {"payment fields and a code",
       [](S& s) {
         s.HasPaymentFormFields = true;
         s.OtpPlaceholderHits = 1;
       },
       true, false, false},
      {"payment fields and MFA",
       [](S& s) {
         s.HasPaymentFormFields = true;
         s.HasMfaImpersonation = true;
       },
       true, false, false},
      {"payment fields alone", [](S& s) { s.HasPaymentFormFields = true; }, false, false, false},
      {"hidden codes only", [](S& s) { s.OtpPlaceholderHitsHidden = 1; }, false, true, false},
      {"hidden and visible codes",
       [](S& s) {
         s.OtpPlaceholderHits = 1;
         s.OtpPlaceholderHitsHidden = 1;
       },
       false, false, false},
      {"heavy marketing", [](S& s) { s.IsHeavyMarketingSite = true; }, false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScoreContext c;
    // A default policy and no host are enough here because only the stored flags are checked.
    c.cfg = records::snapshotOf({});
    k.page(c.ownReport({}));
    testsupport::LogCapture log;
    stageOneTimePasswords(c);
    // Payment fields make a dual-form page only together with codes or MFA impersonation.
    // allOtpHitsWereHidden needs zero visible hits. Heavy marketing alone sets
    // hasLegitSiteSignals.
    EXPECT_EQ(kit(c).isDualFormPage, k.dualForm);
    EXPECT_EQ(kit(c).allOtpHitsWereHidden, k.allHidden);
    EXPECT_EQ(kit(c).hasLegitSiteSignals, k.legitSite);
  }
}

TEST(CredentialKitTest, FieldNamesAndExfiltration) {
  const records::PenaltyWeights w = {{"obfuscated_field_names", 12},
                                     {"suspicious_exfil_endpoint", 25}};
  // Sets both a CMS and a commerce platform so the grace cases can show which one the stage
  // reports.
  auto fields = [](int64_t n) {
    return [n](S& s) {
      s.HasObfuscatedFieldNames = true;
      s.ObfuscatedFieldCount = n;
      s.LooksLogin = true;
      s.CmsPlatform = "joomla";
      s.CommercePlatform = "magento";
    };
  };
  // count is the number of suspicious endpoints and high the number of high-confidence ones; both
  // appear in the exfiltration log lines.
  auto exfil = [](int64_t count, int64_t high) {
    return [=](S& s) {
      s.HasSuspiciousExfil = true;
      s.SuspiciousExfilCount = count;
      s.HighConfidenceExfilCount = high;
      s.LooksLogin = true;
    };
  };
  // Policy tweak that sets the minimum number of legit signals; exfiltration is withheld when the
  // page's evidence reaches it.
  auto minLegit = [](int64_t n) {
    return [n](records::Policy& p) { p.Heuristics.LegitEvidence.BrandMismatchMinLegitSignals = n; };
  };
  // Context hook that sets how many legit signals the trusted context found for the page.
  auto legitCount = [](int64_t n) {
    return [n](ScoreContext& c) { trusted(c).legitEvidenceCount = n; };
  };
  const std::string weighedFields = "[SCORE] obfuscated_field_names detected on " + H;
  const std::vector<StageCase> cases = {
      {"field names on an enterprise site",
       [&](S& s) {
         // Heavy marketing plus cookie consent marks an enterprise site, and the field-name row is
         // withheld before any grace list is consulted.
         fields(3)(s);
         s.IsHeavyMarketingSite = true;
         s.HasCookieConsent = true;
       },
       w,
       {"obfuscated_field_names_suppressed_enterprise"},
       0,
       {"[SCORE] obfuscated_field_names suppressed on enterprise site " + H +
        " (heavy_marketing + cookie_consent): count=3"}},
      {"field names under CMS grace",
       fields(3),
       w,
       {"obfuscated_field_names_suppressed_cms"},
       0,
       {"[SCORE] obfuscated_field_names suppressed (CMS first-party) on " + H +
        ": count=3 platform=joomla"},
       nullptr,
       nullptr,
       {.cms = {"obfuscated_field_names"}, .commerce = {"obfuscated_field_names"}}},
      {"field names under commerce grace",
       fields(3),
       w,
       {"obfuscated_field_names_suppressed_commerce"},
       0,
       {"[SCORE] obfuscated_field_names suppressed (known commerce platform=magento) on " + H +
        ": count=3"},
       nullptr,
       nullptr,
       {.commerce = {"obfuscated_field_names"}}},
      {"field names under the grace window",
       fields(3),
       w,
       {"obfuscated_field_names_suppressed_grace"},
       0,
       {testing::graceLine("obfuscated_field_names"),
        "[GRACE] Suppressing obfuscated_field_names on " + H + ": count=3"},
       nullptr,
       nullptr,
       {.window = {"obfuscated_field_names"}}},
      {"one field name alone is low confidence",
       fields(1),
       w,
       {"obfuscated_field_names_low_confidence"},
       0,
       {}},
      {"one field name with exfiltration is weighed",
       [&](S& s) {
         fields(1)(s);
         s.HasSuspiciousExfil = true;
       },
       w,
       {"obfuscated_field_names"},
       12,
       {weighedFields + ": count=1"}},
      {"field names weighed",
       fields(4),
       w,
       {"obfuscated_field_names"},
       12,
       {weighedFields + ": count=4"}},
      {"field count 0 adds nothing", fields(0), w, {}, 0, {}},
      {"field names off a login page",
       [&](S& s) {
         fields(4)(s);
         s.LooksLogin = false;
       },
       w,
       {},
       0,
       {}},
      {"exfiltration noise",
       exfil(12, 0),
       w,
       {"suspicious_exfil_noise"},
       0,
       {"[SCORE] suspicious_exfil treated as noise on " + H +
        ": count=12 exceeds threshold, no high-conf hits"}},
      {"high-confidence hit with many endpoints is weighed under its own tag",
       exfil(12, 1),
       w,
       {"suspicious_exfil_high_confidence"},
       25,
       {"[SCORE] suspicious_exfil_endpoint detected on " + H + ": count=12, high_conf=1"},
       legitCount(1),
       minLegit(2)},
      {"two endpoints weighed",
       exfil(2, 0),
       w,
       {"suspicious_exfil_endpoint"},
       25,
       {"[SCORE] suspicious_exfil_endpoint detected on " + H + ": count=2, high_conf=0"},
       legitCount(1),
       minLegit(2)},
      {"without the legit minimum every page is withheld",
       exfil(2, 0),
       w,
       {"suspicious_exfil_suppressed_legit"},
       0,
       {"[SCORE] suspicious_exfil_endpoint suppressed on " + H +
        " (legit_evidence=0): count=2, high_conf=0"}},
      {"enough legit evidence withholds",
       exfil(3, 2),
       w,
       {"suspicious_exfil_suppressed_legit"},
       0,
       {"[SCORE] suspicious_exfil_endpoint suppressed on " + H +
        " (legit_evidence=2): count=3, high_conf=2"},
       legitCount(2),
       minLegit(2)},
      {"grace before legit evidence",
       exfil(3, 0),
       w,
       {"suspicious_exfil_suppressed_grace"},
       0,
       {testing::graceLine("suspicious_exfil_endpoint"),
        "[SCORE] suspicious_exfil_endpoint suppressed by grace window on " + H +
            ": count=3, high_conf=0"},
       nullptr,
       nullptr,
       {.window = {"suspicious_exfil_endpoint"}}},
      {"meets the threshold without an entry: silent",
       exfil(2, 0),
       {},
       {},
       0,
       {},
       legitCount(0),
       minLegit(2)},
      {"one endpoint is low confidence",
       exfil(1, 0),
       w,
       {"suspicious_exfil_low_confidence"},
       0,
       {}},
      {"one endpoint under grace: the line only",
       exfil(1, 0),
       w,
       {},
       0,
       {testing::graceLine("suspicious_exfil_low_confidence"),
        "[GRACE] Suppressing suspicious_exfil_low_confidence tag on " + H + ": count=1"},
       nullptr,
       nullptr,
       {.window = {"suspicious_exfil_low_confidence"}}},
      {"no endpoints: nothing", exfil(0, 0), w, {}, 0, {}},
      {"Microsoft kit on Cloudflare workers",
       [](S& s) {
         // Formless harvest plus a Microsoft asset mismatch on a workers.dev host gives a tag with
         // no score under empty weights. The host is logged with its original case.
         s.FormlessCredentialHarvest = true;
         s.HasMsAssetMismatch = true;
       },
       {},
       {"cloudflare_workers_ms_phish"},
       0,
       {"[SCORE] HIGH CONFIDENCE: cloudflare_workers_ms_phish pattern on kit.Evil.workers.dev"},
       [](ScoreContext& c) { c.host = "kit.Evil.workers.dev"; }},
  };
  // In the exfiltration cases, 12 endpoints with no high-confidence hit are noise, while one
  // high-confidence hit weighs 25 under its own tag. With the default minimum and no evidence, the
  // endpoint is withheld. Grace is checked before legit evidence, a single endpoint is low
  // confidence, and under grace it logs lines but adds no tag.
  testing::runStageCases(stageFieldNamesExfil, cases);
}

// Kit rows and late indicators, including MFA impersonation, which reads the flags the
// one-time-password stage stores.
TEST(CredentialKitTest, KitsAndLateIndicators) {
  // The first case weighs every row except mfa_impersonation: 90+40+8+35+55+75 = 303.
  const records::PenaltyWeights w = {
      {"multi_brand_phishing_kit", 90}, {"phishing_kit_dom_pattern", 40},
      {"text_obfuscation", 8},          {"mfa_impersonation", 22},
      {"hidden_login_flow", 35},        {"github_phish_script", 55},
      {"browser_in_browser", 75}};
  // Two phrase hits and no images do not corroborate alone, since a phrase needs two MFA images.
  auto mfa = [](S& s) {
    s.HasMfaImpersonation = true;
    s.MfaPhraseHits = 2;
    s.MfaImageHits = 0;
  };
  // The password input corroborates MFA the same way it corroborates codes.
  auto mfaCorroborated = [&](S& s) {
    mfa(s);
    s.PasswordInputCount = 1;
  };
  // The kit stage reads the values the one-time-password stage set.
  auto afterOneTimePasswords = [](ScoreContext& c) { stageOneTimePasswords(c); };
  const std::vector<StageCase> cases = {
      {"kits weighed in order",
       [](S& s) {
         s.IsMultiBrandPhishing = true;
         s.MultiBrandList = std::vector<records::TextView>{"Microsoft", "DHL"};
         s.HasPhishingKitDom = true;
         s.KitIdHits = 1;
         s.KitClassHits = 2;
         s.KitJsHits = 3;
         s.HasTextObfuscation = true;
         s.EmptyTagBreaks = 14;
         s.HasHiddenLoginFlow = true;
         s.HiddenPasswordSections = 1;
         s.TotalHiddenSections = 3;
         s.HasGitHubPhishScript = true;
         s.GitHubPhishScriptURL = "https://raw.example/kit.js";
         s.HasBrowserInBrowser = true;
         s.BitBFakeURL = "https://accounts.example";
         s.BitBIndicatorCount = 5;
       },
       w,
       {"browser_in_browser", "github_phish_script", "hidden_login_flow",
        "multi_brand_phishing_kit", "phishing_kit_dom_pattern", "text_obfuscation"},
       90 + 40 + 8 + 35 + 55 + 75,
       {"[SCORE] CRITICAL: multi_brand_phishing_kit detected on " + H + ": brands=[Microsoft DHL]",
        "[SCORE] phishing_kit_dom_pattern detected on " + H +
            ": id_hits=1, class_hits=2, js_hits=3",
        "[SCORE] text_obfuscation detected on " + H + ": empty_tag_breaks=14",
        "[SCORE] hidden_login_flow detected on " + H + ": hidden_pwd_sections=1, total_hidden=3",
        "[SCORE] github_phish_script detected on " + H + ": url=https://raw.example/kit.js",
        "[SCORE] browser_in_browser detected on " + H +
            ": fake_url=https://accounts.example, indicators=5"}},
      {"the three defaults, also over 0 and negative entries",
       [](S& s) {
         s.IsMultiBrandPhishing = true;
         s.HasGitHubPhishScript = true;
         s.GitHubPhishScriptURL = "u";
         s.HasBrowserInBrowser = true;
         s.BitBFakeURL = "f";
         s.BitBIndicatorCount = 5;
         s.HasTextObfuscation = true;
       },
       {{"github_phish_script", 0}, {"browser_in_browser", -3}},
       {"browser_in_browser", "github_phish_script", "multi_brand_phishing_kit"},
       80 + 50 + 70,
       {"[SCORE] CRITICAL: multi_brand_phishing_kit detected on " + H +
            ": brands=[] (default penalty)",
        "[SCORE] github_phish_script detected on " + H + ": url=u (default penalty)",
        "[SCORE] browser_in_browser detected on " + H + ": fake_url=f (default penalty)"}},
      {"kit DOM under grace whatever the weights",
       [](S& s) {
         // Grace withholds the kit DOM row even with empty weights, and the log still reports all
         // three hit counts.
         s.HasPhishingKitDom = true;
         s.KitJsHits = 2;
       },
       {},
       {"phishing_kit_dom_pattern_suppressed_grace"},
       0,
       {testing::graceLine("phishing_kit_dom_pattern"),
        "[GRACE] Suppressing phishing_kit_dom_pattern on " + H +
            ": id_hits=0, class_hits=0, js_hits=2"},
       nullptr,
       nullptr,
       {.window = {"phishing_kit_dom_pattern"}}},
      {"MFA corroborated",
       mfaCorroborated,
       w,
       {"mfa_impersonation"},
       22,
       {"[SCORE] mfa_impersonation detected on " + H +
        ": phrase_hits=2, image_hits=0 "
        "(corroborated)"},
       afterOneTimePasswords},
      {"MFA uncorroborated",
       mfa,
       w,
       {"mfa_impersonation_low_confidence"},
       0,
       {"[SCORE] mfa_impersonation downgraded to low_confidence on " + H +
        ": phrase_hits=2, image_hits=0, no corroborating credential/exfil/brand vector"},
       afterOneTimePasswords},
      {"MFA on a payment page is not evaluated",
       [&](S& s) {
         // Payment fields with MFA mark a dual-form page and MFA is not evaluated. The log shows
         // payment_fields=0 and otp_hits=0 because neither count is set.
         mfaCorroborated(s);
         s.HasPaymentFormFields = true;
       },
       w,
       {"dual_form_suppression"},
       0,
       {"[SCORE] dual_form_suppression ACTIVE on " + H +
        ": payment_fields=0, otp_hits=0, mfa=true — suppressing OTP/MFA penalties"},
       afterOneTimePasswords},
      {"MFA on a CMS login",
       [&](S& s) {
         // A CMS first-party login withholds corroborated MFA, and the drupal platform appears in
         // the log.
         mfaCorroborated(s);
         s.HasCmsFirstPartyLogin = true;
         s.CmsPlatform = "drupal";
       },
       w,
       {"mfa_impersonation_suppressed_cms_login"},
       0,
       {"[SCORE] mfa_impersonation suppressed (CMS first-party login) on " + H +
        ": platform=drupal, phrase_hits=2, image_hits=0"},
       afterOneTimePasswords},
      {"MFA on a CMS login with a Microsoft title is not withheld",
       [&](S& s) {
         // A Microsoft title mention keeps the CMS withholding from applying, so the 22 is
         // weighed.
         mfaCorroborated(s);
         s.HasCmsFirstPartyLogin = true;
         s.MsInTitle = true;
       },
       w,
       {"mfa_impersonation"},
       22,
       {"[SCORE] mfa_impersonation detected on " + H +
        ": phrase_hits=2, image_hits=0 "
        "(corroborated)"},
       afterOneTimePasswords},
      {"MFA on a restricted brand TLD",
       mfaCorroborated,
       w,
       {"mfa_impersonation_suppressed_brand_tld"},
       0,
       {"[SCORE] mfa_impersonation suppressed (restricted brand TLD) on " + H +
        ": phrase_hits=2, image_hits=0"},
       [](ScoreContext& c) {
         // The brand-TLD flag is set before the one-time-password stage runs so that stage can
         // read it. MFA is then withheld with its own brand-TLD tag.
         brandLogin(c).suppressImpersonationOnBrandTld = true;
         stageOneTimePasswords(c);
       }},
      {"MFA under grace",
       mfaCorroborated,
       w,
       {"mfa_impersonation_suppressed_grace"},
       0,
       {testing::graceLine("mfa_impersonation"),
        "[GRACE] Suppressing mfa_impersonation on " + H +
            ": phrase_hits=2, image_hits=0, image_corroboration=false, heavy_marketing=false, "
            "marketing_vendors=0, oidc=false"},
       afterOneTimePasswords,
       nullptr,
       {.window = {"mfa_impersonation"}}},
      {"MFA with image corroboration passes grace",
       [&](S& s) {
         // Two MFA images corroborate through the image path, so heavy marketing does not send MFA
         // to grace.
         mfa(s);
         s.MfaImageHits = 2;
         s.IsHeavyMarketingSite = true;
       },
       w,
       {"mfa_impersonation"},
       22,
       {"[SCORE] mfa_impersonation detected on " + H +
        ": phrase_hits=2, image_hits=2 "
        "(corroborated)"},
       afterOneTimePasswords},
      {"silent without entries",
       [](S& s) {
         // With no entries none of the three flagged rows emits a tag or line.
         s.HasPhishingKitDom = true;
         s.HasTextObfuscation = true;
         s.HasHiddenLoginFlow = true;
       },
       {},
       {},
       0,
       {}},
  };
  // Runs stageKitsHiddenLogin per case. Cases with afterOneTimePasswords first run the
  // one-time-password stage from their hook, so the kit stage sees its stored flags.
  testing::runStageCases(stageKitsHiddenLogin, cases);
}

}  // namespace
}  // namespace scoring
