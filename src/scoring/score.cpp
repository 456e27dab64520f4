/*
 * Scores one page URL, with an optional page report, by running a fixed table of stages over one
 * ScoreContext. Set-up fills the context from the trimmed URL and the current policy. An
 * allowlisted host returns an allow verdict at once. Otherwise every stage in kStages runs in
 * table order, and a stage marked as needing the report is skipped when there is none. The final
 * entry has no function: the verdict and the score log line are built after the loop. The clock
 * and the classifier are process-wide overrides, set with setScoreClock and setClassifier.
 */
#include "scoring/score.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "base/format.h"
#include "base/intmath.h"
#include "base/log.h"
#include "base/strings.h"
#include "records/policy_holder.h"
#include "scoring/blend.h"
#include "scoring/match.h"
#include "scoring/pipeline.h"
#include "scoring/redact.h"
#include "scoring/score_log.h"
#include "scoring/weights.h"
#include "urlmodel/url_model.h"

namespace scoring {

namespace {

// Null means the system clock; a stored clock is dereferenced on every score, so it must stay
// valid while scoring can run.
std::atomic<const base::Clock*> gClock{nullptr};

const base::Clock& scoreClock() {
  const base::Clock* c = gClock.load();
  return c != nullptr ? *c : base::systemClock();
}

// Guards gClassifier only; classify copies the function under it and calls the copy outside it.
std::mutex gClassifierMu;
ClassifierFn gClassifier;  // empty: the global model

// Order matters: each stage reads the heur and tags left by those before it. Each entry holds its
// first and last stage number, a description, whether it needs the page report, and its function;
// the 26–27 entry covers two numbers.
constexpr std::array<PipelineStage, 32> kStages = {{
    {2, 2, "heuristic score default, non-login bonus, long URL", false, stageURLHeuristics},
    {3, 3, "trusted context", true, stageTrustedContext},
    {4, 4, "restricted brand TLD context, OIDC protocol context", true, stageBrandTldOidcContext},
    {5, 5, "OAuth parameters off the identity provider", true, stageOAuthOffIdP},
    {6, 6, "login on an untrusted host", true, stageLoginUntrustedHost},
    {7, 7, "static cloud hosting", true, stageStaticCloudHosting},
    {8, 8, "cross-domain form action", true, stageCrossDomainFormAction},
    {9, 9, "brand text and brand aggregator", true, stageBrandText},
    {10, 10, "brand assets", true, stageBrandAssets},
    {11, 11, "deep first-party assets, site brand cluster", true, stageDeepFirstParty},
    {12, 12, "login frame, overlay, brand impersonation, login aggregator", true,
     stageLoginFrameOverlay},
    {13, 13, "page flags", true, stagePageFlags},
    {14, 14, "evasion", true, stageEvasion},
    {15, 15, "Base64 blobs, automation", true, stageBase64Automation},
    {16, 16, "script and atob obfuscation", true, stageScriptObfuscation},
    {17, 17, "Cloudflare-hosted pages", true, stageCloudflarePages},
    {18, 18, "full-viewport frames", true, stageFullViewportFrames},
    {19, 19, "iframe shell kits, document rewrites, character-code construction, captcha gates",
     true, stageShellKitsRewrites},
    {20, 20, "local file pages", true, stageLocalFilePages},
    {21, 21, "credential forms, Microsoft look-alikes", true, stageCredentialForms},
    {22, 22, "one-time-password pages", true, stageOneTimePasswords},
    {23, 23, "field names, exfiltration", true, stageFieldNamesExfil},
    {24, 24,
     "kits, text obfuscation, MFA impersonation, hidden login, GitHub-hosted script, "
     "browser-in-the-browser",
     true, stageKitsHiddenLogin},
    {25, 25, "legitimacy bonuses", true, stageLegitimacyBonuses},
    {26, 27, "tiered threat families", true, stageThreatFamilies},
    {28, 28, "tiered kit, infrastructure and evasion families", true, stageKitInfraTiers},
    {29, 29, "payment, device-code, government and malvertising families", true,
     stagePaymentFamilies},
    {30, 30, "script extension, OAuth without a page report, punycode", false, stageURLOnlyChecks},
    {31, 31, "local-file suppression", false, stageLocalFileSuppression},
    {32, 32, "URL classifier and its softening", false, stageClassifier},
    {33, 33, "blend and decision", false, stageBlendDecision},
    // Stage 34 (verdict and log line) is the frame's own end.
    {34, 34, "verdict and score log line", false, nullptr},
}};

// The extension of the last "." of s, without the dot, lower-cased.
std::string extensionAfterLastDot(std::string_view s) {
  // rfind searches the whole string, so "x.tar.GZ" gives "gz", "a." gives empty, and "noext" gives
  // empty.
  const size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) return {};
  return base::toLower(s.substr(dot + 1));
}

bool isDottedQuad(std::string_view host) {
  if (std::count(host.begin(), host.end(), '.') != 3) return false;
  return std::all_of(host.begin(), host.end(),
                     [](char ch) { return ch == '.' || (ch >= '0' && ch <= '9'); });
}

// The report flags that make up the strong phishing signal.
bool strongPhishingSignal(const records::PageSignals* s) {
  // With no report there is no strong signal, so softening never backs off on a URL-only request.
  if (s == nullptr) return false;
  return s->HasPhishingKitDom || s->IsMultiBrandPhishing || s->HasSuspiciousExfil ||
         s->HasBrowserInBrowser || s->HasOktaBrandImpersonation || s->HasAppleBrandImpersonation ||
         s->HasMetaFacebookImpersonation || s->HasGoogleGmailImpersonation ||
         s->HasMsEstsImpersonation || s->HasGovImpersonation || s->HasRandomHexSubdomain ||
         s->HasMultiHexInfra || s->HasSSOPathImpersonation || s->HasDeviceCodePhishing ||
         s->HasBlobUrlLogin || s->HasHiddenLoginFlow;
}

// One ML softening rule (high-assurance TLDs, restricted brand TLDs).
struct Softening {
  // Fields: whether the rule is on for this host, whether it backs off on a strong signal, the
  // most it may take off heur, and the two log formats.
  bool applies;
  bool backoff;
  int64_t weight;
  const char* backedOffLine;
  const char* appliedLine;
};

void soften(ScoreContext& c, const Softening& s, bool strong) {
  if (!s.applies) return;
  if (s.backoff && strong) {
    // backedOffLine takes only the host.
    base::log::printf(s.backedOffLine, c.host);
    return;
  }
  // d is the boost BlendML would add to a zero heuristic for this pPhish, capped by the rule's
  // weight; e.g. a blend of 20 with weight 15 gives d = 15, and heur 40 becomes 25.
  const int64_t d = std::min(BlendML(0, c.pPhish, c.cfg->ML.MLBoostMax), s.weight);
  if (d <= 0) return;
  const int64_t before = c.heur;
  // Floored at 0, so a large d never leaves heur negative.
  c.heur = std::max<int64_t>(base::wrapSub(c.heur, d), 0);
  base::log::printf(s.appliedLine, c.host, d, c.pPhish, before, c.heur);
}

records::scoreResp verdictOf(const ScoreContext& c, std::vector<std::string> tags) {
  records::scoreResp r;
  r.URL = c.raw;
  r.PPhish = c.pPhish;
  r.Heur = c.heur;
  r.Final = c.final;
  r.Decision = c.decision;
  r.Tags = std::move(tags);
  // Elapsed monotonic nanoseconds since set-up; the integer division truncates, so 2.9 ms reports
  // 2.
  r.TookMs = (scoreClock().monoNanos() - c.startMonoNanos) / 1000000;
  return r;
}

}  // namespace

void ScoreContext::addWeight(int64_t w) { heur = base::wrapAdd(heur, w); }

std::span<const PipelineStage> pipelineStages() { return kStages; }

void setClassifier(ClassifierFn fn) {
  std::lock_guard lock(gClassifierMu);
  gClassifier = std::move(fn);
}

// Taking the copy under the lock lets setClassifier swap the function while a call is running
// without affecting that call; an empty function falls back to the global model.
base::Result<double> classify(std::string_view url) {
  ClassifierFn fn;
  {
    std::lock_guard lock(gClassifierMu);
    fn = gClassifier;
  }
  if (fn) return fn(url);
  return urlmodel::model()->Proba(url);
}

void setScoreClock(const base::Clock* clock) { gClock.store(clock); }

// Stage 2.
void stageURLHeuristics(ScoreContext& c) {
  // The same 0 -> 30 rule the route applies, repeated so a direct caller passing 0 gets it too.
  if (c.heur == 0) c.heur = 30;
  const auto& h = c.cfg->Heuristics;
  const std::string lower = base::toLower(c.trimmed);
  bool loginLike = false;
  // Case-insensitive substring match that stops at the first hit; an empty keyword matches every
  // URL.
  for (const auto& kw : h.LoginKeywords) {
    if (lower.find(base::toLower(kw)) != std::string::npos) {
      loginLike = true;
      break;
    }
  }
  if (!loginLike) c.addWeight(h.NonLoginBonus);
  // Length is in bytes of the trimmed URL, and the rule is off unless its weight is positive.
  if (h.LongURLWeight > 0 && static_cast<int64_t>(c.trimmed.size()) >= h.LongURLMin) {
    c.addWeight(h.LongURLWeight);
    c.addTag("long_url");
  }
}

// Stage 30.
void stageURLOnlyChecks(ScoreContext& c) {
  const auto& h = c.cfg->Heuristics;
  const records::PageSignals* s = c.report();
  if (c.parsed) {
    const std::string& path = c.parsed->path;
    // Only the last path segment is examined: "/dl/setup.JS" gives "js", while "/a.b/run" gives
    // none.
    const size_t slash = path.rfind('/');
    const std::string ext = extensionAfterLastDot(slash == std::string::npos
                                                      ? std::string_view(path)
                                                      : std::string_view(path).substr(slash + 1));
    if (!ext.empty()) {
      // The first matching entry decides; the penalty is added at most once, and only when the
      // host looks throwaway (static cloud host, punycode label, dotted quad, or a hex-infra flag
      // in the report).
      for (const auto& entry : h.ScriptExt) {
        if (base::toLower(entry) != ext) continue;
        const bool throwaway = isCloudStaticHosting(c.host) ||
                               c.host.find("xn--") != std::string::npos || isDottedQuad(c.host) ||
                               (s != nullptr && (s->HasRandomHexSubdomain || s->HasMultiHexInfra));
        if (throwaway) {
          c.addWeight(h.ScriptExtPenalty);
          c.addTag("script_ext");
        } else {
          base::log::printf(
              "[SCORE] script_ext gated - .%s on reputable host %s (no "
              "throwaway/suspicious-host corroboration; ML already weighs URL/host risk)",
              ext, c.host);
        }
        break;
      }
    }
  }
  // Applies only without a report; the reported case belongs to stage 5.
  if (s == nullptr && c.parsed && looksLikeOAuth(&*c.parsed) &&
      !inList(c.host, c.cfg->Allowlist.IdP)) {
    weighA(c, "oauth_off_idp");
  }
  if (s != nullptr && s->Punycode) c.addTag("punycode");
}

// Stage 31.
void stageLocalFileSuppression(ScoreContext& c) {
  if (!c.isFileProtocol) return;
  const auto& keepList = c.cfg->Heuristics.FileURLHighFidelityKeep;
  if (keepList.empty() && !c.fileFolderTrusted) return;
  const auto keep = [&](const std::string& tag) {
    return std::find(keepList.begin(), keepList.end(), tag) != keepList.end();
  };
  int64_t count = 0;
  for (const std::string& tag : c.tags.ListSorted()) {
    // Tags already suppressed, legit_ bonuses and federated_ bonuses are left untouched.
    if (tag.find("_suppressed") != std::string::npos || tag.starts_with("legit_") ||
        tag.starts_with("federated_")) {
      continue;
    }
    // Outside a trusted folder, keep-list tags stay; inside one, every other tag is suppressed.
    if (!c.fileFolderTrusted && keep(tag)) continue;
    // The tag's penalty is taken back before it is renamed; e.g. a tag with penalty 25 at heur 60
    // leaves heur 35 and the tag becomes tag + "_suppressed_file_url".
    if (const auto w = penaltyEntry(c.penalties(), tag); w && *w != 0) {
      c.heur = base::wrapSub(c.heur, *w);
    }
    c.tags.Remove(tag);
    c.tags.Add(tag + "_suppressed_file_url");
    ++count;
  }
  // Clamped once, after all the subtractions.
  if (c.heur < 0) c.heur = 0;
  if (c.fileFolderTrusted) {
    c.addTag("file_path_trusted_folder");
    base::log::printf(
        "[SCORE] file:// path under trusted folder — full suppression (%d tags) for %s", count,
        redactURL(c.raw));
  } else if (count > 0) {
    base::log::printf(
        "[SCORE] file:// suppression: removed %d non-high-fidelity tag(s), heur now %d for %s",
        count, c.heur, redactURL(c.raw));
  }
}

// Stage 32.
void stageClassifier(ScoreContext& c) {
  const records::Policy& cfg = *c.cfg;
  // Reset first, so a disabled model or a failed call leaves pPhish at 0.
  c.pPhish = 0;
  if (cfg.ML.Enabled) {
    auto p = classify(c.trimmed);
    if (p.ok()) {
      c.pPhish = *p;
    } else if (!cfg.ML.FailOpen) {
      // When fail-open is off, a classifier error lifts heur to at least the warn threshold; when
      // it is on, the error is ignored.
      c.heur = std::max(c.heur, cfg.Thresholds.Warn);
    }
  }
  // Both softenings share one strong-signal check and run in order; the second sees heur after the
  // first, so both can subtract.
  const bool strong = strongPhishingSignal(c.report());
  const auto& ha = cfg.Heuristics.HighAssuranceTldSoftening;
  soften(c,
         {ha.Enabled && hostHasSuffix(c.host, ha.Suffixes), ha.BackoffOnStrongSignals,
          ha.SofteningWeight,
          "[SCORE] high_assurance_tld_softening backed off on %s - strong phishing signal "
          "present (compromised-host/spoofing posture); full score stands",
          "[SCORE] high_assurance_tld_softening applied on %s - neutralized %d of ML boost "
          "(p=%.3f); heur %d -> %d"},
         strong);
  const auto& rb = cfg.Heuristics.RestrictedBrandTldContext;
  soften(c,
         {rb.Enabled && rb.SoftenML && hostHasSuffix(c.host, rb.Suffixes),
          rb.BackoffOnStrongSignals, rb.SofteningWeight,
          "[SCORE] restricted_brand_tld_context ML softening backed off on %s - strong "
          "phishing signal present (compromised-host/spoofing posture); full score stands",
          "[SCORE] restricted_brand_tld_context ML softening applied on %s - neutralized %d of "
          "ML boost (p=%.3f); heur %d -> %d"},
         strong);
}

// Stage 33.
void stageBlendDecision(ScoreContext& c) {
  c.final = BlendML(c.heur, c.pPhish, c.cfg->ML.MLBoostMax);
  c.decision = decide(c.final, c.cfg->Thresholds.Warn, c.cfg->Thresholds.Block);
}

base::Result<records::scoreResp> score(std::string_view raw, int64_t heurIn,
                                       const records::PageSignals* sig) {
  ScoreContext c;
  // Stage 0: set-up.
  c.startMonoNanos = scoreClock().monoNanos();
  // raw is kept unchanged for the verdict; the trimmed form is used for parsing, classification
  // and logging.
  c.raw = std::string(raw);
  c.trimmed = std::string(base::trimSpace(raw));
  // On a parse error parsed stays empty, host stays empty, and the URL is not treated as a file
  // URL.
  if (auto u = net::parseURL(c.trimmed); u.ok()) c.parsed = std::move(*u);
  if (c.parsed) {
    c.host = base::toLower(c.parsed->hostname());
    c.isFileProtocol = base::toLower(c.parsed->scheme) == "file";
    if (c.isFileProtocol) {
      c.fileExtension = extensionAfterLastDot(c.parsed->path);
      const auto filePolicy = records::pol().get();
      c.fileFolderTrusted =
          isTrustedFilePath(c.parsed->path, filePolicy->Allowlist.FilePathPrefixes);
    }
  }
  c.etld1 = etldPlusOne(c.host);
  c.cfg = records::pol().get();
  {
    const auto& hb = c.cfg->Heuristics.FederatedBonus;
    const auto& top = c.cfg->FederatedBonus;
    // The Heuristics-level bonuses are used unless all four are zero, in which case the top-level
    // set is used.
    const bool allZero =
        hb.Google == 0 && hb.Microsoft == 0 && hb.Apple == 0 && hb.OAuthSameSite == 0;
    const auto& chosen = allZero ? top : hb;
    c.fb = {chosen.Google, chosen.Microsoft, chosen.Apple, chosen.OAuthSameSite};
  }
  if (sig != nullptr) c.sig = *sig;

  // Stage 1: allowlist short-cut.
  if (inList(c.etld1, c.cfg->Allowlist.ETLDPlusOne) ||
      hostHasSuffix(c.host, c.cfg->Allowlist.AllowSuffix)) {
    base::log::printf("[ALLOW] host=%s etld1=%s url=%s", c.host, c.etld1, redactURL(c.trimmed));
    c.heur = heurIn;
    c.final = 0;
    c.decision = kAllow;
    return verdictOf(c, {});
  }

  c.heur = heurIn;
  for (const PipelineStage& stage : kStages) {
    // The final entry has no function; its work follows the loop.
    if (stage.fn == nullptr) continue;
    if (stage.needsReport && !c.hasReport()) continue;
    stage.fn(c);
  }

  // Stage 34: the verdict and the log line.
  std::vector<std::string> tags = c.tags.ListSorted();
  records::scoreResp verdict = verdictOf(c, tags);
  // Written after the verdict is built, so took_ms does not include the time spent writing the
  // log.
  writeScoreLog(c, tags);
  return verdict;
}

}  // namespace scoring
