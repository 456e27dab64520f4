// Script, evasion and frame heuristics. Every heuristic of a stage is
// evaluated; none stops the others.
#include "scoring/heuristics/script_evasion.h"

#include <array>
#include <initializer_list>
#include <string>

#include "base/intmath.h"
#include "base/log.h"
#include "scoring/cloud_hosts.h"
#include "scoring/heuristics/grace.h"
#include "scoring/heuristics/trusted_context.h"

namespace scoring {

namespace {

using records::PageSignals;

// Turns a condition into 0 or 1 so that evidence can be counted by adding; for example, one(true)
// + one(false) + one(true) is 2.
int64_t one(bool b) { return b ? 1 : 0; }

// True when any one of the four static-hosting flags is set. Callers pair this with
// TrustedContext::looksLoginHard before letting it count.
bool anyStaticHost(const PageSignals& s) {
  return s.IsCloudflareStatic || s.IsAzureStatic || s.IsAWSStatic || s.IsGCPStatic;
}

// A key that reads below 1 as its default.
int64_t atLeastOne(int64_t v, int64_t def) { return v < 1 ? def : v; }

// A flag heuristic: when the flag is set, the grace tests in order (each
// with the tag as the heuristic's name) may withhold it, giving the tag with
// the test's suffix; otherwise the tag with its weight (always form).
struct FlagRow {
  // A member pointer into PageSignals. It is read from c.report() at apply time, so one static
  // table serves every page.
  bool PageSignals::*flag;
  // Doubles as the heuristic name handed to graceWithholds and as the prefix of the withheld tag.
  const char* tag;
  // The tests run in list order and the first one that withholds wins. An empty list means a set
  // flag is always weighed.
  std::initializer_list<Grace> graces;
};

// Tests the flag through the member pointer. The first grace that withholds adds tag plus suffix
// and returns, so later graces are never tried and no weight is added. For example, if the Cms
// grace withholds autocomplete_off, only autocomplete_off with the Cms suffix is added, and
// Commerce and Window are never asked.
void applyFlagRow(ScoreContext& c, const FlagRow& row) {
  // An unset flag adds neither a tag nor a weight.
  if (!(c.report()->*row.flag)) return;
  for (Grace g : row.graces) {
    if (graceWithholds(c, g, row.tag)) {
      c.addTag(std::string(row.tag) + std::string(graceSuffix(g)));
      return;
    }
  }
  // Reached only when the flag is set and no grace withheld it.
  addTaggedWeight(c, row.tag);
}

// Each row is applied independently, in table order, by stagePageFlags.
const FlagRow kPageFlagRows[] = {
    {&PageSignals::HasPasteBlock, "paste_block", {}},
    {&PageSignals::AutoCompleteOff,
     "autocomplete_off",
     {Grace::Cms, Grace::Commerce, Grace::Window}},
    {&PageSignals::BurpSignature, "burp_signature", {Grace::Window}},
    {&PageSignals::AntiDebugger, "anti_debugger", {}},
    {&PageSignals::WebdriverDetected, "webdriver_detected", {}},
    {&PageSignals::PhantomjsDetected, "phantomjs_detected", {}},
};

// A suppression tested in order: its test, its tag and its line (host and,
// where the line has a count, the legitimacy count).
struct Suppression {
  // Every test receives all three arguments. Tests that need only the signals ignore the count and
  // the federated flag.
  bool (*holds)(const PageSignals& s, int64_t legitCount, bool federated);
  const char* tag;
  // A printf format. It must take only the host when withCount is false, and the host followed by
  // a %d for the count when it is true.
  const char* line;
  // Selects which argument list is passed to printf for this row's line.
  bool withCount;
};

// Walks the rows in order. On the first test that holds, it adds that row's tag, logs its line and
// returns true, so the caller skips the finding. When no test holds, or the span is empty, nothing
// is added and false is returned.
bool applyFirstSuppression(ScoreContext& c, std::span<const Suppression> rows, int64_t legitCount,
                           bool federated) {
  for (const Suppression& r : rows) {
    // Order decides which reason is recorded. For a page with a maps embed and legitCount 3, only
    // the maps tag is added, and the legit row is never reached.
    if (!r.holds(*c.report(), legitCount, federated)) continue;
    c.addTag(r.tag);
    if (r.withCount) {
      // The legitimacy count fills the %d in the line.
      base::log::printf(r.line, c.host, legitCount);
    } else {
      base::log::printf(r.line, c.host);
    }
    return true;
  }
  return false;
}

// Tested in the order maps, payment frame, legit evidence, federated SSO, social brand.
// stageLocalFilePages later looks for the maps tag by name.
const Suppression kFullViewportSuppressions[] = {
    {[](const PageSignals& s, int64_t, bool) {
       // Either the frame itself being a map or any maps embed on the page is enough.
       return s.FullViewportIsMaps || s.HasGoogleMapsEmbed;
     },
     "full_viewport_maps_suppressed",
     "[SCORE] full_viewport_xo_iframe suppressed - Google Maps embed detected on %s", false},
    {[](const PageSignals& s, int64_t, bool) { return s.FullViewportIsPayment; },
     "full_viewport_payment_suppressed",
     "[SCORE] full_viewport_xo_iframe suppressed - payment processor iframe detected on %s", false},
    {[](const PageSignals&, int64_t n, bool) { return n > 0; }, "full_viewport_suppressed_legit",
     "[SCORE] full_viewport_xo_iframe suppressed - legit evidence present on %s (count=%d)", true},
    {[](const PageSignals&, int64_t, bool fed) { return fed; },
     "full_viewport_suppressed_federated",
     "[SCORE] full_viewport_xo_iframe suppressed - federated SSO present on %s", false},
    {[](const PageSignals& s, int64_t, bool) { return s.SocialBrandHits > 0; },
     "full_viewport_suppressed_social",
     "[SCORE] full_viewport_xo_iframe suppressed - social brand present on %s", false},
};

// Tested in a different order from the full-viewport list: legit evidence first, then federated
// SSO, social brand, payment, maps. The payment test here uses the page-wide HasPaymentProcessor,
// not the frame-specific FullViewportIsPayment.
const Suppression kIframeShellSuppressions[] = {
    {[](const PageSignals&, int64_t n, bool) { return n > 0; }, "iframe_shell_suppressed_legit",
     "[SCORE] iframe_shell_kit suppressed - legit evidence on %s (count=%d)", true},
    {[](const PageSignals&, int64_t, bool fed) { return fed; }, "iframe_shell_suppressed_federated",
     "[SCORE] iframe_shell_kit suppressed - federated SSO on %s", false},
    {[](const PageSignals& s, int64_t, bool) { return s.SocialBrandHits > 0; },
     "iframe_shell_suppressed_social", "[SCORE] iframe_shell_kit suppressed - social brand on %s",
     false},
    {[](const PageSignals& s, int64_t, bool) { return s.HasPaymentProcessor; },
     "iframe_shell_suppressed_payment",
     "[SCORE] iframe_shell_kit suppressed - payment processor on %s", false},
    {[](const PageSignals& s, int64_t, bool) { return s.HasGoogleMapsEmbed; },
     "iframe_shell_suppressed_maps", "[SCORE] iframe_shell_kit suppressed - maps embed on %s",
     false},
};

// A finding chosen by a confidence text (compared exactly): its tag, its
// default weight (used when the entry is missing or 0) and its line (none
// when log is null).
struct ConfidenceRow {
  // Compared exactly, so a text such as "High" or an empty text matches no row.
  const char* confidence;
  const char* tag;
  int64_t def;
  // Called only after the weight has been added. Null rows add the weight without logging.
  void (*log)(const ScoreContext& c, const PageSignals& s);
};

// Picks the first row whose confidence text equals the given one, adds that row's tag and weight,
// then runs its logger. An unknown or empty confidence adds nothing at all.
void applyConfidence(ScoreContext& c, std::span<const ConfidenceRow> rows,
                     std::string_view confidence) {
  for (const ConfidenceRow& r : rows) {
    // The string_view comparison is by content, not by pointer.
    if (confidence != r.confidence) continue;
    addTaggedWeight(c, r.tag, r.def);
    if (r.log != nullptr) r.log(c, *c.report());
    return;
  }
}

// Default weights are 65 for high, 35 for medium and 20 for low. The low row logs nothing.
const ConfidenceRow kIframeShellRows[] = {
    {"high", "iframe_shell_kit_high", 65,
     [](const ScoreContext& c, const PageSignals& s) {
       base::log::printf(
           "[SCORE] iframe_shell_kit_high on %s (src_kind=%s, fixed=%v, top_left=%v, siblings=%d)",
           c.host, s.IframeShellSrcKind, s.IframeShellFixedPosition, s.IframeShellAtTopLeft,
           s.IframeShellMeaningfulSiblings);
     }},
    {"medium", "iframe_shell_kit_medium", 35,
     [](const ScoreContext& c, const PageSignals& s) {
       base::log::printf("[SCORE] iframe_shell_kit_medium on %s (src_kind=%s, siblings=%d)", c.host,
                         s.IframeShellSrcKind, s.IframeShellMeaningfulSiblings);
     }},
    {"low", "iframe_shell_kit_low", 20, nullptr},
};

// Default weights are 70 for high, 40 for medium and 20 for low. The low row logs nothing.
const ConfidenceRow kDocumentRewriteRows[] = {
    {"high", "document_rewrite_phishing_high", 70,
     [](const ScoreContext& c, const PageSignals& s) {
       base::log::printf(
           "[SCORE] document_rewrite_phishing_high on %s (source=%s, fvi=%v, brand=%v, dc=%v, "
           "mfa=%v)",
           c.host, s.DocumentRewriteSource, s.DocumentRewriteFullViewportIframe,
           s.DocumentRewriteBrandLogin, s.DocumentRewriteDeviceCode, s.DocumentRewriteMFA);
     }},
    {"medium", "document_rewrite_phishing_medium", 40,
     [](const ScoreContext& c, const PageSignals& s) {
       base::log::printf(
           "[SCORE] document_rewrite_phishing_medium on %s (source=%s, indicators=%d)", c.host,
           s.DocumentRewriteSource, s.DocumentRewriteIndicatorCount);
     }},
    {"low", "document_rewrite_phishing_low", 20, nullptr},
};

// Default weights are 65 for high, 45 for medium and 20 for low. The low row logs nothing.
const ConfidenceRow kCaptchaPostHiddenRows[] = {
    {"high", "client_captcha_gate_post_hidden_high", 65,
     [](const ScoreContext& c, const PageSignals& s) {
       base::log::printf(
           "[SCORE] client_captcha_gate_post_hidden_high on %s (indicators=%d, charcode=%v, "
           "chains=%d)",
           c.host, s.CaptchaGatePostHiddenIndicatorCount,
           s.CaptchaGatePostHiddenCharCodeObfuscation, s.CaptchaGatePostHiddenCharCodeChainCount);
     }},
    {"medium", "client_captcha_gate_post_hidden_medium", 45,
     [](const ScoreContext& c, const PageSignals& s) {
       base::log::printf(
           "[SCORE] client_captcha_gate_post_hidden_medium on %s (indicators=%d, charcode=%v)",
           c.host, s.CaptchaGatePostHiddenIndicatorCount,
           s.CaptchaGatePostHiddenCharCodeObfuscation);
     }},
    {"low", "client_captcha_gate_post_hidden_low", 20, nullptr},
};

// Matched exactly against c.fileExtension, so the case must agree.
constexpr std::array<std::string_view, 6> kAttachmentExtensions = {"svg",   "htm",   "html",
                                                                   "xhtml", "mhtml", "mht"};

}  // namespace

// Page flags.
void stagePageFlags(ScoreContext& c) {
  const PageSignals& s = *c.report();
  // Later stages read this value: stageFullViewportFrames and stageShellKitsRewrites. If this
  // stage has not run before them, they see the default false.
  c.values<ScriptEvasion>().hasFederatedSSO =
      s.FederatedGoogleButton || s.FederatedGoogleGIS || s.OAuthGoogle || s.FederatedAppleButton;
  // Every row is applied; one row's result never stops another.
  for (const FlagRow& row : kPageFlagRows) applyFlagRow(c, row);
}

// Evasion.
void stageEvasion(ScoreContext& c) {
  const PageSignals& s = *c.report();
  const TrustedContext& t = c.values<TrustedContext>();
  // The checks run in order: grace, then legit signals, then corroboration. Only the last outcome
  // adds the full weight.
  if (s.DevtoolsEvasion) {
    // Counts independent anti-analysis evidence, from 0 to 5. The static-host term counts only on
    // a page that looks hard like a login page.
    const int64_t corroborators = one(s.AntiDebugHits > 0) + one(s.CopyProtection) +
                                  one(s.AntiAutomation) + one(s.ToolRefHits > 0) +
                                  one(anyStaticHost(s) && t.looksLoginHard);
    // IsHeavyMarketingSite counts twice, so it alone reaches the threshold of 2. Cookie consent
    // together with a JSON-LD organisation also reaches it.
    const int64_t legitSignals =
        one(s.MarketingVendorCount >= 2) + one(s.HasCookieConsent) + one(s.SocialBrandHits >= 2) +
        one(s.HasJSONLDOrg) + one(s.SchemaBrandValid) +
        one(s.IsGoogleAdsLanding || s.IsCleanAdsLanding) + 2 * one(s.IsHeavyMarketingSite);
    if (graceSuppressed(c, "devtools_evasion")) {
      c.addTag("devtools_evasion_suppressed_grace");
    } else if (legitSignals >= 2) {
      c.addTag("devtools_evasion_suppressed_legit");
    } else if (corroborators == 0) {
      c.addTag("devtools_evasion_low_confidence");
      // Adds a fifth of the policy entry using integer division; a missing entry gives 0. For
      // example, an entry of 25 adds 5 and an entry of 4 adds 0. The tag added is the
      // low-confidence one, not devtools_evasion.
      c.addWeight(penaltyEntry(c.penalties(), "devtools_evasion").value_or(0) / 5);
    } else {
      addTaggedWeight(c, "devtools_evasion");
    }
  }
  // Weighed whenever set, with no grace or legit check.
  if (s.CopyProtection) addTaggedWeight(c, "copy_protection");
  if (s.AntiAutomation) {
    // Counts supporting signals, from 0 to 11. With none, the low-confidence tag is added before
    // any grace is consulted, and no weight is added.
    const int64_t others = one(s.AntiDebugHits > 0) + one(s.HasAntiDebug) + one(s.ToolRefHits > 0) +
                           one(s.AutomationHints >= 2) + one(s.IsCloudflareStatic) +
                           one(s.IsAzureStatic) + one(s.IsAWSStatic) + one(s.IsGCPStatic) +
                           one(s.FullViewportXOIframe) + one(s.HasAtobUsage) +
                           one(s.InlineB64Count > 0);
    if (others == 0) {
      c.addTag("anti_automation_low_confidence");
    } else if (graceSuppressed(c, "anti_automation")) {
      c.addTag("anti_automation_suppressed_grace");
    } else if (commerceGraceSuppressed(c, "anti_automation")) {
      c.addTag("anti_automation_suppressed_commerce");
    } else {
      addTaggedWeight(c, "anti_automation");
    }
  }
}

// Base64 blobs, automation.
void stageBase64Automation(ScoreContext& c) {
  const PageSignals& s = *c.report();
  const int64_t count = s.InlineB64Count;
  const int64_t maxLen = s.InlineB64MaxLen;
  // Volume is the number of blobs times the longest blob's length, computed by base::wrapMul.
  const int64_t volume = base::wrapMul(count, maxLen);
  // Anti-debug hits contribute up to 2 points (two or more hits give 2, one hit gives 1). Tool
  // references and automation hints add 1 each.
  int64_t score = (s.AntiDebugHits >= 2   ? 2
                   : s.AntiDebugHits == 1 ? 1
                                          : 0) +
                  one(s.ToolRefHits >= 2) + one(s.AutomationHints >= 2);
  // Only the first matching branch scores. With 3 blobs of length 6000, the first branch applies
  // and massive_b64_blob is not added. With 6 blobs of length 300, only the third branch applies.
  if (count >= 3 && maxLen >= 500) {
    ++score;
  } else if (count >= 1 && maxLen >= 5000) {
    ++score;
    c.addTag("massive_b64_blob");
  } else if (count >= 6 && maxLen >= 200) {
    ++score;
    c.addTag("many_b64_blobs");
  }
  // Independent of the branches above. Ten blobs of length 300 give a volume of 3000, so this adds
  // a point on top of many_b64_blobs, for 2 in total.
  if (volume >= 3000 && maxLen >= 300) {
    ++score;
    c.addTag("high_volume_b64");
  }
  // The static-host bonus applies only to a score that is already positive, so it never starts a
  // finding on its own.
  if (anyStaticHost(s) && c.values<TrustedContext>().looksLoginHard && score > 0) ++score;
  // For example, one anti-debug hit plus 3 blobs of length 500 gives a score of 2 and enters this
  // check.
  if (score >= 2) {
    // A marketing vendor count of at least 4 counts twice, and a heavy marketing site adds 2.
    const int64_t legitScore =
        one(s.MarketingVendorCount >= 2) + one(s.MarketingVendorCount >= 4) +
        one(s.HasCookieConsent) + one(s.HasServiceWorker) + one(s.HasMobileAppBanner) +
        one(s.HasMobileDeeplinkMeta) + one(s.HasJSONLDOrg) + one(s.SocialBrandHits >= 2) +
        one(s.SchemaBrandValid) + one(s.IsGoogleAdsLanding || s.IsCleanAdsLanding) +
        2 * one(s.IsHeavyMarketingSite) + one(s.HasPaymentProcessor);
    if (graceSuppressed(c, "dangerous_js_usage")) {
      c.addTag("dangerous_js_usage_suppressed_grace");
    } else if (legitScore >= 2) {
      // Legit suppression here uses the tag anti_automation_suppressed, not a dangerous_js_usage
      // tag.
      c.addTag("anti_automation_suppressed");
    } else {
      // 10 is the default weight passed to addTaggedWeight.
      addTaggedWeight(c, "dangerous_js_usage", 10);
    }
  }
  // Only a tag is added; no weight.
  if (s.AntiDebugger || s.HasAntiDebug) c.addTag("anti_debugger");
}

// Script and atob obfuscation.
void stageScriptObfuscation(ScoreContext& c) {
  const PageSignals& s = *c.report();
  const auto& h = c.cfg->Heuristics;
  const int64_t count = s.InlineB64Count;
  const int64_t maxLen = s.InlineB64MaxLen;
  // Returns when the page has neither a positive blob count nor a positive length.
  if (count <= 0 && maxLen <= 0) return;
  if (h.ScriptObfuscationRequireLogin && !s.LooksLogin) return;
  // A configured value below 1 falls back to its default. For example, a minimum length of 0
  // becomes 2000.
  const int64_t minCount = atLeastOne(h.ScriptObfuscationMinInlineB64Count, 1);
  const int64_t minLen = atLeastOne(h.ScriptObfuscationMinInlineB64Len, 2000);
  const int64_t volumeThreshold = atLeastOne(h.ScriptObfuscationVolumeThreshold, 2000);
  const int64_t atobCount = atLeastOne(h.AtobObfuscationMinCount, 2);
  const int64_t atobLen = atLeastOne(h.AtobObfuscationMinLen, 100);
  const int64_t volume = base::wrapMul(count, maxLen);

  // There are two ways in. With the defaults, one blob of length 2500 passes the first. Five blobs
  // of length 400 give a volume of 2000 with a length of at least 300, which passes the second.
  if ((count >= minCount && maxLen >= minLen) || (volume >= volumeThreshold && maxLen >= 300)) {
    c.scriptObfuscation = true;  // also when the finding is withheld
    if (graceSuppressed(c, "script_obfuscation")) {
      c.addTag("script_obfuscation_suppressed_grace");
    } else {
      addTaggedWeight(c, "script_obfuscation");
    }
  } else if (count >= atobCount && maxLen >= atobLen && s.HasAtobUsage) {
    addTaggedWeight(c, "atob_obfuscation");
  }
  if ((c.tags.Has("script_obfuscation") || c.tags.Has("atob_obfuscation")) && s.HasAntiDebug) {
    // Weighed again even when the Base64 stage already added the tag.
    addTaggedWeight(c, "dangerous_js_usage");
  }
}

// Cloudflare-hosted pages.
void stageCloudflarePages(ScoreContext& c) {
  const PageSignals& s = *c.report();
  // Needs both a Cloudflare-static page and login appearance; no suppression applies.
  if (s.IsCloudflareStatic && s.LooksLogin) addTaggedWeight(c, "cloudflare_static_phish");
}

// Full-viewport frames.
void stageFullViewportFrames(ScoreContext& c) {
  const PageSignals& s = *c.report();
  if (!s.FullViewportXOIframe) return;
  base::log::printf(
      "[DEBUG] full_viewport check on %s: HasGoogleMapsEmbed=%v, FullViewportIsMaps=%v, "
      "FullViewportIsPayment=%v, HasPaymentProcessor=%v",
      c.host, s.HasGoogleMapsEmbed, s.FullViewportIsMaps, s.FullViewportIsPayment,
      s.HasPaymentProcessor);
  // Reads values recorded by earlier stages: TrustedContext, and ScriptEvasion from
  // stagePageFlags.
  const int64_t legitCount = c.values<TrustedContext>().legitEvidenceCount;
  const bool federated = c.values<ScriptEvasion>().hasFederatedSSO;
  // Any matching suppression skips both the frame weight and the proxy-pattern weight.
  if (applyFirstSuppression(c, kFullViewportSuppressions, legitCount, federated)) return;
  addTaggedWeight(c, "full_viewport_xo_iframe");
  // Added only for an unsuppressed frame on a host that isCloudStaticHosting accepts.
  if (isCloudStaticHosting(c.host)) addTaggedWeight(c, "aitm_proxy_pattern");
}

// Iframe shell kits, document rewrites, character-code construction, captcha gates.
void stageShellKitsRewrites(ScoreContext& c) {
  const PageSignals& s = *c.report();
  const int64_t legitCount = c.values<TrustedContext>().legitEvidenceCount;
  const bool federated = c.values<ScriptEvasion>().hasFederatedSSO;
  // The confidence row is applied only when the kit is flagged and no suppression row holds.
  if (s.IframeShellKit &&
      !applyFirstSuppression(c, kIframeShellSuppressions, legitCount, federated)) {
    applyConfidence(c, kIframeShellRows, s.IframeShellConfidence);
  }
  if (s.HasDocumentRewritePhish) {
    // Both conditions are needed. A legitCount of 2 without federated SSO still goes on to the
    // confidence rows.
    if (legitCount >= 2 && federated) {
      c.addTag("document_rewrite_suppressed_legit_federated");
      base::log::printf("[SCORE] document_rewrite_phishing suppressed - legit+federated on %s",
                        c.host);
    } else {
      applyConfidence(c, kDocumentRewriteRows, s.DocumentRewriteConfidence);
    }
  }
  // Tests the raw signals, so the corroboration tag is added even when either finding was
  // suppressed above.
  if (s.IframeShellKit && s.HasDocumentRewritePhish) {
    c.addTag("iframe_shell_via_rewrite");
    base::log::printf("[SCORE] iframe_shell_via_rewrite corroboration on %s", c.host);
  }
  if (s.HasCharCodeApiConstruction) {
    // 25 is the default weight passed to addTaggedWeight.
    addTaggedWeight(c, "string_charcode_api_construction", 25);
    base::log::printf(
        "[SCORE] string_charcode_api_construction on %s (source=%s, chains=%d, longest=%d)", c.host,
        s.CharCodeApiSource, s.CharCodeApiChainCount, s.CharCodeApiLongestChain);
  }
  if (s.HasCaptchaGatePostHidden) {
    // Only the exact "low" confidence can be suppressed, and only when there are at least 3 pieces
    // of legit evidence. Medium and high always go to the rows.
    if (legitCount >= 3 && s.CaptchaGatePostHiddenConfidence == "low") {
      c.addTag("captcha_gate_post_hidden_suppressed_legit");
      base::log::printf(
          "[SCORE] client_captcha_gate_post_hidden_low suppressed - heavy legit evidence on %s",
          c.host);
    } else {
      applyConfidence(c, kCaptchaPostHiddenRows, s.CaptchaGatePostHiddenConfidence);
    }
  }
  if (s.IsCaptchaGate && s.LooksLogin) {
    addTaggedWeight(c, "captcha_gate");
    // Reads tags added by stageFullViewportFrames, so this stage has to run after it to see them.
    if (c.tags.Has("full_viewport_xo_iframe") || c.tags.Has("aitm_proxy_pattern")) {
      c.addTag("captcha_gated_aitm");
    }
  }
}

// Local file pages.
void stageLocalFilePages(ScoreContext& c) {
  // Only pages opened from the file system go further.
  if (!c.isFileProtocol) return;
  const PageSignals& s = *c.report();
  c.addTag("file_protocol");
  // Stops at the first exact match. An extension not in the list adds no attachment tag.
  for (std::string_view ext : kAttachmentExtensions) {
    if (c.fileExtension == ext) {
      // The tag is the prefix followed by the extension text itself.
      c.addTag("file_attachment_" + c.fileExtension);
      break;
    }
  }
  if (s.LoginIframeCrossOrigin) {
    // 30 is the default weight passed to addTaggedWeight.
    addTaggedWeight(c, "file_protocol_login_iframe", 30);
    base::log::printf("[SCORE] file_protocol_login_iframe detected: %s with remote login iframe",
                      c.fileExtension);
  }
  // Only the maps suppression, recorded as a tag, blocks this. A frame suppressed for payment or
  // legit evidence still adds weight here.
  if (s.FullViewportXOIframe && !c.tags.Has("full_viewport_maps_suppressed")) {
    addTaggedWeight(c, "file_protocol_xo_iframe", 25);
    base::log::print(
        "[SCORE] file_protocol_xo_iframe detected: local file with full-viewport remote iframe");
  }
  // Weighed on login appearance alone, with a default weight of 15.
  if (s.LooksLogin) addTaggedWeight(c, "file_protocol_login", 15);
}

}  // namespace scoring
