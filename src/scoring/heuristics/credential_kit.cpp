// Credential, OTP, exfiltration and kit heuristics:
// credential capture without a form and Microsoft look-alike assets,
// one-time-code and MFA prompts with their corroboration rules, obfuscated
// field names and exfiltration endpoints, phishing kits, text obfuscation,
// hidden login flows, a known phishing script and browser-in-the-browser
// windows. Every heuristic is evaluated in order; none stops another.
#include "scoring/heuristics/credential_kit.h"

#include <string_view>

#include "base/format.h"
#include "base/log.h"
#include "net/url_redaction.h"
#include "scoring/cloud_hosts.h"
#include "scoring/heuristics/brand_login.h"
#include "scoring/heuristics/grace.h"
#include "scoring/heuristics/tiers.h"
#include "scoring/heuristics/trusted_context.h"
#include "scoring/host_match.h"
#include "scoring/penalties.h"

namespace scoring {

namespace {

using namespace tiers;  // NOLINT: the tables read better without the prefix
using S = records::PageSignals;

// The values this family records and the earlier ones it reads.
CredentialKit& kit(ScoreContext& c) { return c.values<CredentialKit>(); }
// The trust values are read-only here; when their stage has not filled them, the grace helpers in
// grace.cpp report no suppression.
const TrustedContext& trusted(ScoreContext& c) { return c.values<TrustedContext>(); }
const BrandLogin& brandLogin(ScoreContext& c) { return c.values<BrandLogin>(); }

// Passes false for deep first-party assets, so the SuppressOnDeepFirstParty rule never matches
// through this helper and that signal adds nothing to the trusted-signal total.
bool grace(ScoreContext& c, std::string_view name) { return graceSuppressed(c, name, false); }

// Form (c) under `tag` with the line built from `fmt` and `args`.
template <class... Args>
bool weighAndLog(ScoreContext& c, std::string_view tag, std::string_view fmt, const Args&... args) {
  // When addPositiveWeight declines the tag, nothing is logged and false is returned, so a logged
  // detection always means weight was added.
  if (!addPositiveWeight(c, tag)) return false;
  base::log::printf(fmt, args...);
  return true;
}

// --- credential forms, Microsoft look-alikes -----------------------------

void formlessCredentialHarvest(ScoreContext& c) {
  const S& s = *c.report();
  // Grace is checked only after the signal is present, so pages without formless harvesting
  // produce no grace log line.
  if (!s.FormlessCredentialHarvest) return;
  // A grace match adds a "_suppressed_grace" tag and no weight, so the suppression stays visible
  // in the tag list.
  if (grace(c, "formless_credential_harvest")) {
    c.addTag("formless_credential_harvest_suppressed_grace");
    base::log::printf("[SCORE] formless_credential_harvest suppressed by grace window on %s",
                      c.host);
    return;
  }
  weighAndLog(c, "formless_credential_harvest",
              "[SCORE] formless_credential_harvest detected on %s: form_count=%d, "
              "has_password=true, has_login_button=true",
              c.host, s.FormCount);
}

// The function-local static builds the table once, on first use; stageCredentialForms hands it to
// runRows on every call.
const std::vector<Row>& credentialFormRows() {
  static const std::vector<Row> rows = {
      Special{formlessCredentialHarvest},
      Finding{"suspicious_external_script",
              [](const S& s) { return s.HasSuspiciousExternalScript && s.LooksLogin; },
              {"[SCORE] suspicious_external_script detected on %s: count=%d",
               {kHost, field(&S::SuspiciousScriptCount)}}},
      Finding{"ms_asset_off_ms_domain",
              [](const S& s) { return s.HasMsAssetMismatch && s.LooksLogin; },
              {"[SCORE] ms_asset_off_ms_domain detected on %s: asset_count=%d",
               {kHost, field(&S::MsAssetCount)}}},
      Finding{"ms_css_asset_mismatch",
              [](const S& s) { return s.HasMsCssAsset; },
              {"[SCORE] ms_css_asset_mismatch detected on %s (MS CDN background in CSS)", {kHost}}},
      Finding{"ms_title_impersonation",
              [](const S& s) { return s.HasMsTitleImpersonation; },
              {"[SCORE] ms_title_impersonation detected on %s: pattern=%s",
               {kHost, field(&S::MsTitlePattern)}}},
      Finding{"ms_logo_css_recreation",
              [](const S& s) { return s.HasMsLogoCss; },
              {"[SCORE] ms_logo_css_recreation detected on %s: color_count=%d",
               {kHost, field(&S::MsColorCount)}}},
  };
  return rows;
}

// --- one-time-password pages ---------------------------------------------

bool crossDomainPasswordForm(ScoreContext& c) {
  for (const records::PageForm& f : c.report()->Forms) {
    // An empty action eTLD+1 is skipped, so relative or unparsed actions never count; only
    // password forms posting to a different registrable domain outside the configured allowlist
    // match.
    if (f.HasPwd && !f.ActionETLD1.empty() && f.ActionETLD1 != c.etld1 &&
        !inList(f.ActionETLD1, c.cfg->Allowlist.ETLDPlusOne)) {
      return true;
    }
  }
  return false;
}

// Every flag is written on each call, so stale values never carry over. hasOtpMfaCorroboration
// reads hasMfaImageCorroboration and hasCrossDomainPwdForm, so those two must be assigned first.
void computeOtpValues(ScoreContext& c) {
  const S& s = *c.report();
  // A payment form plus any visible OTP hit or MFA impersonation marks a dual-form page; the OTP
  // and MFA penalties skip such pages.
  kit(c).isDualFormPage =
      s.HasPaymentFormFields && (s.OtpPlaceholderHits >= 1 || s.HasMfaImpersonation);
  // True only when no OTP hit was visible and at least one was hidden. For example, 0 visible and
  // 3 hidden gives true, while 1 visible and 3 hidden gives false.
  kit(c).allOtpHitsWereHidden = s.OtpPlaceholderHits == 0 && s.OtpPlaceholderHitsHidden > 0;
  // Image evidence needs one OTP hit with one image, or one MFA phrase with two images. So 0 OTP
  // hits, 2 phrases and 1 image gives false.
  kit(c).hasMfaImageCorroboration = (s.OtpPlaceholderHits >= 1 && s.MfaImageHits >= 1) ||
                                    (s.MfaPhraseHits >= 1 && s.MfaImageHits >= 2);
  kit(c).hasLegitSiteSignals = s.IsHeavyMarketingSite || trusted(c).hasLegitMarketingStack;
  kit(c).hasCrossDomainPwdForm = crossDomainPasswordForm(c);
  // Any one credential, exfiltration, kit or brand-impersonation vector counts as corroboration;
  // the medium OTP and MFA rules add weight only when it holds.
  kit(c).hasOtpMfaCorroboration =
      kit(c).hasMfaImageCorroboration || s.PasswordInputCount > 0 || s.HiddenPasswordSections > 0 ||
      s.HasHiddenLoginFlow || s.LoginIframeCrossOrigin || s.HasBlobUrlLogin ||
      s.HasSuspiciousExfil || s.FormlessCredentialHarvest || s.HasPhishingKitDom ||
      s.IsMultiBrandPhishing || kit(c).hasCrossDomainPwdForm || s.HasGoogleGmailImpersonation ||
      s.HasAppleBrandImpersonation || s.HasOktaBrandImpersonation ||
      s.HasMetaFacebookImpersonation || s.HasMsEstsImpersonation;
}

// MsInTitle counts here, although the high-tier log line below does not print it.
bool hasMsIndicator(const S& s) {
  return s.HasMsAssetMismatch || s.HasMsCssAsset || s.HasMsTitleImpersonation || s.HasMsLogoCss ||
         s.MsInTitle;
}

// Called only when hasMsIndicator is false. The checks run in order and the first one that matches
// returns: CMS login, brand TLD, grace or legitimate signals, then corroboration.
void otpMedium(ScoreContext& c) {
  const S& s = *c.report();
  // A CMS first-party login suppresses this rule unless Google or Apple impersonation is also
  // present.
  if (s.HasCmsFirstPartyLogin && !s.HasGoogleGmailImpersonation && !s.HasAppleBrandImpersonation) {
    c.addTag("ms_otp_phishing_medium_suppressed_cms_login");
    base::log::printf(
        "[SCORE] ms_otp_phishing_medium suppressed (CMS first-party login) on %s: platform=%s, "
        "otp_hits=%d",
        c.host, s.CmsPlatform, s.OtpPlaceholderHits);
    return;
  }
  if (brandLogin(c).suppressImpersonationOnBrandTld) {
    c.addTag("ms_otp_phishing_medium_suppressed_brand_tld");
    base::log::printf(
        "[SCORE] ms_otp_phishing_medium suppressed (restricted brand TLD) on %s: otp_hits=%d",
        c.host, s.OtpPlaceholderHits);
    return;
  }
  // Grace, legitimate-site signals and coherent OIDC can suppress the rule only when MFA image
  // evidence is missing; image evidence keeps the rule alive past all three.
  if (!kit(c).hasMfaImageCorroboration &&
      (grace(c, "ms_otp_phishing_medium") || kit(c).hasLegitSiteSignals ||
       brandLogin(c).hasCoherentOidcAuth)) {
    c.addTag("ms_otp_phishing_medium_suppressed_grace");
    base::log::printf(
        "[GRACE] Suppressing ms_otp_phishing_medium on %s: image_corroboration=%v, "
        "heavy_marketing=%v, marketing_vendors=%d, oidc=%v",
        c.host, kit(c).hasMfaImageCorroboration, s.IsHeavyMarketingSite, s.MarketingVendorCount,
        brandLogin(c).hasCoherentOidcAuth);
    return;
  }
  if (kit(c).hasOtpMfaCorroboration) {
    weighAndLog(c, "ms_otp_phishing_medium",
                "[SCORE] ms_otp_phishing_medium detected on %s: otp_hits=%d (no MS indicators, "
                "corroborated)",
                c.host, s.OtpPlaceholderHits);
    return;
  }
  // An uncorroborated hit gets only a tag and no weight.
  c.addTag("ms_otp_phishing_medium_low_confidence");
  base::log::printf(
      "[SCORE] ms_otp_phishing_medium downgraded to low_confidence on %s: otp_hits=%d, no "
      "corroborating credential/exfil/brand vector",
      c.host, s.OtpPlaceholderHits);
}

}  // namespace

// Runs each row of the static table against this request.
void stageCredentialForms(ScoreContext& c) { runRows(c, credentialFormRows()); }

void stageOneTimePasswords(ScoreContext& c) {
  // Without a report, the CredentialKit values keep their defaults, so the MFA rule in
  // stageKitsHiddenLogin sees every flag as false.
  if (!c.hasReport()) return;
  const S& s = *c.report();
  // The values are computed before any early return, so later stages and mfaImpersonation can read
  // them even on pages without OTP hits. This stage must therefore run before
  // stageKitsHiddenLogin.
  computeOtpValues(c);
  if (kit(c).isDualFormPage) {
    base::log::printf(
        "[SCORE] dual_form_suppression ACTIVE on %s: payment_fields=%d, otp_hits=%d, mfa=%v — "
        "suppressing OTP/MFA penalties",
        c.host, s.PaymentFieldTotal, s.OtpPlaceholderHits, s.HasMfaImpersonation);
    c.addTag("dual_form_suppression");
  }
  if (kit(c).allOtpHitsWereHidden) {
    base::log::printf(
        "[SCORE] otp_all_hidden on %s: visible_hits=%d, hidden_hits=%d — OTP signals were from "
        "hidden elements only",
        c.host, s.OtpPlaceholderHits, s.OtpPlaceholderHitsHidden);
    c.addTag("otp_all_hidden");
  }
  // Only visible hits count. For example, 0 visible and 3 hidden hits get the otp_all_hidden tag
  // above and then stop here with no weight; dual-form pages also stop here.
  if (s.OtpPlaceholderHits <= 0 || kit(c).isDualFormPage) return;
  // The high tier needs any Microsoft indicator. Without one, the medium tier is tried, and only
  // on login-looking pages.
  if (hasMsIndicator(s)) {
    weighAndLog(c, "ms_otp_phishing_high",
                "[SCORE] ms_otp_phishing_high detected on %s: otp_hits=%d, ms_css=%v, "
                "ms_title=%v, ms_logo=%v, ms_asset=%v",
                c.host, s.OtpPlaceholderHits, s.HasMsCssAsset, s.HasMsTitleImpersonation,
                s.HasMsLogoCss, s.HasMsAssetMismatch);
  } else if (s.LooksLogin) {
    otpMedium(c);
  }
}

// --- field names, exfiltration -------------------------------------------

void stageFieldNamesExfil(ScoreContext& c) {
  if (!c.hasReport()) return;
  const S& s = *c.report();
  // The suppressions are tried in order and the first match wins: enterprise (heavy marketing plus
  // cookie consent), CMS grace, commerce grace, then the general grace window.
  if (s.HasObfuscatedFieldNames && s.LooksLogin) {
    const int64_t count = s.ObfuscatedFieldCount;
    if (s.IsHeavyMarketingSite && s.HasCookieConsent) {
      c.addTag("obfuscated_field_names_suppressed_enterprise");
      base::log::printf(
          "[SCORE] obfuscated_field_names suppressed on enterprise site %s (heavy_marketing + "
          "cookie_consent): count=%d",
          c.host, count);
    } else if (cmsGraceSuppressed(c, "obfuscated_field_names")) {
      c.addTag("obfuscated_field_names_suppressed_cms");
      base::log::printf(
          "[SCORE] obfuscated_field_names suppressed (CMS first-party) on %s: count=%d "
          "platform=%s",
          c.host, count, s.CmsPlatform);
    } else if (commerceGraceSuppressed(c, "obfuscated_field_names")) {
      c.addTag("obfuscated_field_names_suppressed_commerce");
      base::log::printf(
          "[SCORE] obfuscated_field_names suppressed (known commerce platform=%s) on %s: "
          "count=%d",
          s.CommercePlatform, c.host, count);
    } else if (grace(c, "obfuscated_field_names")) {
      c.addTag("obfuscated_field_names_suppressed_grace");
      base::log::printf("[GRACE] Suppressing obfuscated_field_names on %s: count=%d", c.host,
                        count);
    } else if (count == 1 &&
               !(s.HasPhishingKitDom || s.IsMultiBrandPhishing || s.HasSuspiciousExfil ||
                 s.HasMsAssetMismatch || s.HasSuspiciousExternalScript)) {
      c.addTag("obfuscated_field_names_low_confidence");
    } else if (count >= 1) {
      weighAndLog(c, "obfuscated_field_names",
                  "[SCORE] obfuscated_field_names detected on %s: count=%d", c.host, count);
    }
  }

  if (s.HasSuspiciousExfil && s.LooksLogin) {
    const int64_t high = s.HighConfidenceExfilCount;
    const int64_t count = s.SuspiciousExfilCount;
    // Many hits with no high-confidence hit count as noise. For example, high 0 and count 12 gives
    // noise; high 0 and count 3 meets the threshold; high 0 and count 1 is low confidence; high 2
    // and count 15 meets it, because noise needs high below 1.
    const bool noise = high < 1 && count >= 10;
    const bool meets = high > 0 || count >= 2;
    if (noise) {
      c.addTag("suspicious_exfil_noise");
      base::log::printf(
          "[SCORE] suspicious_exfil treated as noise on %s: count=%d exceeds threshold, no "
          "high-conf hits",
          c.host, count);
    } else if (meets) {
      if (grace(c, "suspicious_exfil_endpoint")) {
        c.addTag("suspicious_exfil_suppressed_grace");
        base::log::printf(
            "[SCORE] suspicious_exfil_endpoint suppressed by grace window on %s: count=%d, "
            "high_conf=%d",
            c.host, count, high);
      } else if (trusted(c).legitEvidenceCount >=
                 c.cfg->Heuristics.LegitEvidence.BrandMismatchMinLegitSignals) {
        c.addTag("suspicious_exfil_suppressed_legit");
        base::log::printf(
            "[SCORE] suspicious_exfil_endpoint suppressed on %s (legit_evidence=%d): count=%d, "
            "high_conf=%d",
            c.host, trusted(c).legitEvidenceCount, count, high);
      } else if (const auto w = penaltyEntry(c.penalties(), "suspicious_exfil_endpoint");
                 w && *w > 0) {
        // One key for both tags: a high-confidence hit names itself.
        c.addWeight(*w);
        c.addTag(high >= 1 ? "suspicious_exfil_high_confidence" : "suspicious_exfil_endpoint");
        base::log::printf(
            "[SCORE] suspicious_exfil_endpoint detected on %s: count=%d, high_conf=%d", c.host,
            count, high);
      }
    } else if (count >= 1) {
      // Low-confidence exfiltration adds only a tag, and the grace window can withhold even that.
      if (grace(c, "suspicious_exfil_low_confidence")) {
        base::log::printf("[GRACE] Suppressing suspicious_exfil_low_confidence tag on %s: count=%d",
                          c.host, count);
      } else {
        c.addTag("suspicious_exfil_low_confidence");
      }
    }
  }

  // This only adds a tag and logs, with no weight. It is not gated on LooksLogin or grace.
  if (s.FormlessCredentialHarvest && s.HasMsAssetMismatch && isCloudflareStatic(c.host)) {
    c.addTag("cloudflare_workers_ms_phish");
    base::log::printf("[SCORE] HIGH CONFIDENCE: cloudflare_workers_ms_phish pattern on %s", c.host);
  }
}

// --- kits, text obfuscation, MFA, hidden login, browser-in-the-browser ----

namespace {

// Form (c) with a built-in default: always weighed; the default's line says
// so.
template <class... Args>
void weighWithDefault(ScoreContext& c, std::string_view tag, int64_t def, std::string_view fmt,
                      const Args&... args) {
  // The tag always gets weight, from the penalty table or from `def`; usedDefault tells logWeighed
  // which source applied.
  const WeightUse use = addPositiveWeightOr(c, tag, def);
  logWeighed(base::format(fmt, args...), use.usedDefault);
}

void mfaImpersonation(ScoreContext& c) {
  const S& s = *c.report();
  // Dual-form pages skip MFA impersonation entirely, the same way they skip the OTP tiers. The
  // flag comes from stageOneTimePasswords.
  if (!s.HasMfaImpersonation || kit(c).isDualFormPage) return;
  // Unlike the OTP medium tier, CMS suppression here also requires that there be no Microsoft
  // indicator.
  if (s.HasCmsFirstPartyLogin && !hasMsIndicator(s) && !s.HasGoogleGmailImpersonation &&
      !s.HasAppleBrandImpersonation) {
    c.addTag("mfa_impersonation_suppressed_cms_login");
    base::log::printf(
        "[SCORE] mfa_impersonation suppressed (CMS first-party login) on %s: platform=%s, "
        "phrase_hits=%d, image_hits=%d",
        c.host, s.CmsPlatform, s.MfaPhraseHits, s.MfaImageHits);
    return;
  }
  if (brandLogin(c).suppressImpersonationOnBrandTld) {
    c.addTag("mfa_impersonation_suppressed_brand_tld");
    base::log::printf(
        "[SCORE] mfa_impersonation suppressed (restricted brand TLD) on %s: phrase_hits=%d, "
        "image_hits=%d",
        c.host, s.MfaPhraseHits, s.MfaImageHits);
    return;
  }
  // The same suppression ladder as otpMedium: without image evidence, grace, legitimate-site
  // signals or coherent OIDC each withhold the rule.
  if (!kit(c).hasMfaImageCorroboration &&
      (grace(c, "mfa_impersonation") || kit(c).hasLegitSiteSignals ||
       brandLogin(c).hasCoherentOidcAuth)) {
    c.addTag("mfa_impersonation_suppressed_grace");
    base::log::printf(
        "[GRACE] Suppressing mfa_impersonation on %s: phrase_hits=%d, image_hits=%d, "
        "image_corroboration=%v, heavy_marketing=%v, marketing_vendors=%d, oidc=%v",
        c.host, s.MfaPhraseHits, s.MfaImageHits, kit(c).hasMfaImageCorroboration,
        s.IsHeavyMarketingSite, s.MarketingVendorCount, brandLogin(c).hasCoherentOidcAuth);
    return;
  }
  // Corroboration decides between weight and a low-confidence tag, as in the OTP medium tier.
  if (kit(c).hasOtpMfaCorroboration) {
    weighAndLog(c, "mfa_impersonation",
                "[SCORE] mfa_impersonation detected on %s: phrase_hits=%d, image_hits=%d "
                "(corroborated)",
                c.host, s.MfaPhraseHits, s.MfaImageHits);
    return;
  }
  c.addTag("mfa_impersonation_low_confidence");
  base::log::printf(
      "[SCORE] mfa_impersonation downgraded to low_confidence on %s: phrase_hits=%d, "
      "image_hits=%d, no corroborating credential/exfil/brand vector",
      c.host, s.MfaPhraseHits, s.MfaImageHits);
}

}  // namespace

void stageKitsHiddenLogin(ScoreContext& c) {
  if (!c.hasReport()) return;
  const S& s = *c.report();
  // The multi-brand kit is weighed without any grace check, falling back to 80 when the table has
  // no entry.
  if (s.IsMultiBrandPhishing) {
    weighWithDefault(c, "multi_brand_phishing_kit", 80,
                     "[SCORE] CRITICAL: multi_brand_phishing_kit detected on %s: brands=%v", c.host,
                     records::listOrEmpty(s.MultiBrandList));
  }
  if (s.HasPhishingKitDom) {
    if (grace(c, "phishing_kit_dom_pattern")) {
      c.addTag("phishing_kit_dom_pattern_suppressed_grace");
      base::log::printf(
          "[GRACE] Suppressing phishing_kit_dom_pattern on %s: id_hits=%d, class_hits=%d, "
          "js_hits=%d",
          c.host, s.KitIdHits, s.KitClassHits, s.KitJsHits);
    } else {
      weighAndLog(c, "phishing_kit_dom_pattern",
                  "[SCORE] phishing_kit_dom_pattern detected on %s: id_hits=%d, class_hits=%d, "
                  "js_hits=%d",
                  c.host, s.KitIdHits, s.KitClassHits, s.KitJsHits);
    }
  }
  if (s.HasTextObfuscation) {
    weighAndLog(c, "text_obfuscation",
                "[SCORE] text_obfuscation detected on %s: empty_tag_breaks=%d", c.host,
                s.EmptyTagBreaks);
  }
  // This runs after the kit checks, but nothing here depends on that order; the checks are
  // independent.
  mfaImpersonation(c);
  if (s.HasHiddenLoginFlow) {
    weighAndLog(c, "hidden_login_flow",
                "[SCORE] hidden_login_flow detected on %s: hidden_pwd_sections=%d, "
                "total_hidden=%d",
                c.host, s.HiddenPasswordSections, s.TotalHiddenSections);
  }
  // The script URL is redacted before logging, and the weight falls back to 50.
  if (s.HasGitHubPhishScript) {
    weighWithDefault(c, "github_phish_script", 50,
                     "[SCORE] github_phish_script detected on %s: url=%s", c.host,
                     net::redactURL(s.GitHubPhishScriptURL));
  }
  if (s.HasBrowserInBrowser) {
    // The default's line leaves out the indicator count.
    const WeightUse use = addPositiveWeightOr(c, "browser_in_browser", 70);
    // The two log lines differ so that a table-driven penalty records the indicator count, while
    // the default says which penalty applied.
    if (use.usedDefault) {
      base::log::printf("[SCORE] browser_in_browser detected on %s: fake_url=%s (default penalty)",
                        c.host, net::redactURL(s.BitBFakeURL));
    } else {
      base::log::printf("[SCORE] browser_in_browser detected on %s: fake_url=%s, indicators=%d",
                        c.host, net::redactURL(s.BitBFakeURL), s.BitBIndicatorCount);
    }
  }
}

}  // namespace scoring
