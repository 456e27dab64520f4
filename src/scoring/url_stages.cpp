#include "scoring/url_stages.h"

#include <algorithm>

#include "base/intmath.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/url_redaction.h"
#include "scoring/blend.h"
#include "scoring/cloud_hosts.h"
#include "scoring/federation.h"
#include "scoring/file_paths.h"
#include "scoring/host_match.h"

namespace scoring {

namespace {

bool isDottedQuad(std::string_view host) {
  if (std::count(host.begin(), host.end(), '.') != 3) return false;
  return std::all_of(host.begin(), host.end(),
                     [](char ch) { return ch == '.' || (ch >= '0' && ch <= '9'); });
}

// One ML softening rule (high-assurance TLDs, restricted brand TLDs).
struct Softening {
  // Set when the rule is enabled and the host carries one of its suffixes; when false, soften does
  // nothing.
  bool applies;
  // When set, a strong phishing signal skips the rule and only logs backedOffLine.
  bool backoff;
  // The cap on how much of heur the rule may take back.
  int64_t weight;
  const char* backedOffLine;
  const char* appliedLine;
};

// d is the ML share alone, blend(0, pPhish, MLBoostMax), capped at the rule's weight. For example,
// with a share of 20 and a weight of 15, d is 15 and heur goes from 40 to 25, or from 10 to 0
// because of the clamp.
void soften(ScoreContext& c, const Softening& s, bool strong) {
  if (!s.applies) return;
  if (s.backoff && strong) {
    base::log::printf(s.backedOffLine, c.host);
    return;
  }
  const int64_t d = std::min(c.blend(0, c.pPhish, c.cfg->ML.MLBoostMax), s.weight);
  // When the capped amount is 0 or below, heur is left alone and no applied line is logged.
  if (d <= 0) return;
  const int64_t before = c.heur;
  c.heur = std::max<int64_t>(base::wrapSub(c.heur, d), 0);
  base::log::printf(s.appliedLine, c.host, d, c.pPhish, before, c.heur);
}

}  // namespace

bool strongPhishingSignal(const records::PageSignals* s) {
  // Without a page report there is never a strong signal, so the softenings never back off on
  // URL-only requests.
  if (s == nullptr) return false;
  return s->HasPhishingKitDom || s->IsMultiBrandPhishing || s->HasSuspiciousExfil ||
         s->HasBrowserInBrowser || s->HasOktaBrandImpersonation || s->HasAppleBrandImpersonation ||
         s->HasMetaFacebookImpersonation || s->HasGoogleGmailImpersonation ||
         s->HasMsEstsImpersonation || s->HasGovImpersonation || s->HasRandomHexSubdomain ||
         s->HasMultiHexInfra || s->HasSSOPathImpersonation || s->HasDeviceCodePhishing ||
         s->HasBlobUrlLogin || s->HasHiddenLoginFlow;
}

// Heuristic score default, non-login bonus, long URL.
void stageURLHeuristics(ScoreContext& c) {
  // A heur still at 0 starts from 30, while a nonzero value set before this first stage is kept.
  if (c.heur == 0) c.heur = 30;
  const auto& h = c.cfg->Heuristics;
  std::string urlScratch, keywordScratch;
  // The keyword test is a case-insensitive substring search over the trimmed URL; both scratch
  // buffers are reused so each keyword is not allocated again.
  const std::string_view lower = base::lowerView(c.trimmed, urlScratch);
  bool loginLike = false;
  for (const auto& kw : h.LoginKeywords) {
    if (lower.find(base::lowerView(kw, keywordScratch)) != std::string_view::npos) {
      loginLike = true;
      break;
    }
  }
  // The bonus goes to URLs with no login keyword, so an empty keyword list gives it to every URL.
  if (!loginLike) c.addWeight(h.NonLoginBonus);
  // The length is in bytes, and a weight of 0 or below turns the check off, tag included.
  if (h.LongURLWeight > 0 && static_cast<int64_t>(c.trimmed.size()) >= h.LongURLMin) {
    c.addWeight(h.LongURLWeight);
    c.addTag("long_url");
  }
}

// Script extension, OAuth without a page report, punycode.
void stageURLOnlyChecks(ScoreContext& c) {
  const auto& h = c.cfg->Heuristics;
  const records::PageSignals* s = c.report();
  // The extension is taken only from the last path segment, and the first ScriptExt entry that
  // matches decides; the break ends the search.
  if (c.parsed) {
    const std::string& path = c.parsed->path;
    const size_t slash = path.rfind('/');
    const std::string ext = extensionAfterLastDot(slash == std::string::npos
                                                      ? std::string_view(path)
                                                      : std::string_view(path).substr(slash + 1));
    if (!ext.empty()) {
      std::string entryScratch;
      for (const auto& entry : h.ScriptExt) {
        if (base::lowerView(entry, entryScratch) != ext) continue;
        // The penalty needs a sign of a throwaway host: cloud static hosting, a punycode label, a
        // dotted-quad host, or hex-infrastructure flags from the page report.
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
  // This runs only without a page report, because the report-based OAuth check is its own earlier
  // stage.
  if (s == nullptr && c.parsed && looksLikeOAuth(&*c.parsed) &&
      !inList(c.host, c.cfg->Allowlist.IdP)) {
    addTaggedWeight(c, "oauth_off_idp");
  }
  if (s != nullptr && s->Punycode) c.addTag("punycode");
}

// Local-file suppression.
void stageLocalFileSuppression(ScoreContext& c) {
  if (!c.isFileProtocol) return;
  const auto& keepList = c.cfg->Heuristics.FileURLHighFidelityKeep;
  if (keepList.empty() && !c.fileFolderTrusted) return;
  const auto keep = [&](const std::string& tag) {
    return std::find(keepList.begin(), keepList.end(), tag) != keepList.end();
  };
  int64_t count = 0;
  // Tags already suppressed, legit_ bonuses and federated_ tags are skipped, so bonuses stay and
  // no tag is renamed twice.
  for (const std::string& tag : c.tags.ListSorted()) {
    if (tag.find("_suppressed") != std::string::npos || tag.starts_with("legit_") ||
        tag.starts_with("federated_")) {
      continue;
    }
    // Outside a trusted folder the high-fidelity tags on the keep list survive; inside one, every
    // other tag is suppressed.
    if (!c.fileFolderTrusted && keep(tag)) continue;
    // Only a weight found in the penalty map is taken back. For example, an entry of 25 for
    // script_ext turns heur 70 into 45, and the tag becomes script_ext_suppressed_file_url.
    if (const auto w = penaltyEntry(c.penalties(), tag); w && *w != 0) {
      c.heur = base::wrapSub(c.heur, *w);
    }
    c.tags.Remove(tag);
    c.tags.Add(tag + "_suppressed_file_url");
    ++count;
  }
  // The clamp comes after all the subtractions, so heur can only end at 0 or above.
  if (c.heur < 0) c.heur = 0;
  if (c.fileFolderTrusted) {
    c.addTag("file_path_trusted_folder");
    base::log::printf(
        "[SCORE] file:// path under trusted folder — full suppression (%d tags) for %s", count,
        net::redactURL(c.raw));
  } else if (count > 0) {
    base::log::printf(
        "[SCORE] file:// suppression: removed %d non-high-fidelity tag(s), heur now %d for %s",
        count, c.heur, net::redactURL(c.raw));
  }
}

// URL classifier and its softening.
void stageClassifier(ScoreContext& c) {
  const records::Policy& cfg = *c.cfg;
  // pPhish is reset so that a disabled or failed classifier blends as 0.
  c.pPhish = 0;
  if (cfg.ML.Enabled) {
    auto p = c.classify(c.trimmed);
    if (p.ok()) {
      c.pPhish = *p;
    } else if (!cfg.ML.FailOpen) {
      // When the classifier fails and fail-open is off, heur is raised to at least the warn
      // threshold.
      c.heur = std::max(c.heur, cfg.Thresholds.Warn);
    }
  }
  // The signal is computed once for both rules; the brand-TLD softening runs second and works on
  // the heur the first one left.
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

// Blend and decision.
void stageBlendDecision(ScoreContext& c) {
  c.final = c.blend(c.heur, c.pPhish, c.cfg->ML.MLBoostMax);
  // The decision compares final with the warn and block thresholds.
  c.decision = decide(c.final, c.cfg->Thresholds.Warn, c.cfg->Thresholds.Block);
}

}  // namespace scoring
