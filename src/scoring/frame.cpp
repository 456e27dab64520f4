/*
 * Runs one page request. PageScorer::score fills a ScoreContext with the parsed URL, host,
 * file-page facts, registrable domain, policy copy, bonuses and report. It answers allowlisted
 * hosts at once; otherwise it runs each pipeline row in order, then builds the verdict and the log
 * line.
 */
#include "scoring/frame.h"

#include <utility>

#include "base/intmath.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/url_redaction.h"
#include "scoring/blend.h"
#include "scoring/file_paths.h"
#include "scoring/host_match.h"
#include "scoring/score.h"
#include "scoring/score_log.h"

namespace scoring {

namespace {

records::scoreResp verdictOf(const ScoreContext& c, std::vector<std::string> tags,
                             const base::Clock& clock) {
  records::scoreResp r;
  r.URL = c.raw;
  r.PPhish = c.pPhish;
  r.Heur = c.heur;
  r.Final = c.final;
  r.Decision = c.decision;
  r.Tags = std::move(tags);
  // Measured from the start time score() took from this same clock, truncated to whole
  // milliseconds.
  r.TookMs = (clock.monoNanos() - c.startMonoNanos) / 1000000;
  return r;
}

}  // namespace

void ScoreContext::addWeight(int64_t w) { heur = base::wrapAdd(heur, w); }

base::Result<double> ScoreContext::classify(std::string_view url) const {
  // A missing pointer and an empty std::function both give the error instead of a call.
  if (classifier == nullptr || !*classifier) return base::Error("model not initialized");
  return (*classifier)(url);
}

int64_t ScoreContext::blend(int64_t heuristicScore, double pPhish, int64_t mlBoostMax) const {
  // With a policy holder, the classifier switch is read fresh from it; only contexts built by hand
  // fall back to cfg, which then has to be set.
  if (pol != nullptr) return BlendML(*pol, heuristicScore, pPhish, mlBoostMax);
  return blendWith(cfg->ML.Enabled, heuristicScore, pPhish, mlBoostMax);
}

PageScorer::PageScorer(const platform::Env& env, const records::policyHolder& pol,
                       ClassifierFn model)
    : clock_(*env.clock), pol_(pol), model_(std::move(model)) {}

base::Result<records::scoreResp> PageScorer::score(std::string_view raw, int64_t heurIn,
                                                   const records::PageSignals* sig) const {
  ScoreContext c;
  c.pol = &pol_;
  c.classifier = &model_;
  // Set-up.
  c.startMonoNanos = clock_.monoNanos();
  c.raw = std::string(raw);
  c.trimmed = std::string(base::trimSpace(raw));
  if (auto u = net::parseURL(c.trimmed); u.ok()) c.parsed = std::move(*u);
  if (c.parsed) {
    std::string scratch;
    c.host = base::lowerView(c.parsed->hostname(), scratch);
    c.isFileProtocol = base::lowerView(c.parsed->scheme, scratch) == "file";
    if (c.isFileProtocol) {
      c.fileExtension = extensionAfterLastDot(c.parsed->path);
      // The file-path prefixes come from their own policy copy, taken before cfg is set below.
      const auto filePolicy = pol_.get();
      c.fileFolderTrusted =
          isTrustedFilePath(c.parsed->path, filePolicy->Allowlist.FilePathPrefixes);
    }
  }
  c.etld1 = etldPlusOne(c.host);
  c.cfg = pol_.get();
  {
    const auto& hb = c.cfg->Heuristics.FederatedBonus;
    const auto& top = c.cfg->FederatedBonus;
    // Example: if the heuristics bonuses are all 0 and the top-level google bonus is 5, fb.google
    // is 5; any nonzero heuristics bonus selects that whole record, zeros included.
    const bool allZero =
        hb.Google == 0 && hb.Microsoft == 0 && hb.Apple == 0 && hb.OAuthSameSite == 0;
    const auto& chosen = allZero ? top : hb;
    c.fb = {chosen.Google, chosen.Microsoft, chosen.Apple, chosen.OAuthSameSite};
  }
  c.setReport(sig);

  // The allowlist short-cut.
  if (inList(c.etld1, c.cfg->Allowlist.ETLDPlusOne) ||
      hostHasSuffix(c.host, c.cfg->Allowlist.AllowSuffix)) {
    base::log::printf("[ALLOW] host=%s etld1=%s url=%s", c.host, c.etld1,
                      net::redactURL(c.trimmed));
    // The allowlist answer keeps the caller's heuristic score, forces final to 0, carries no tags
    // and skips writeScoreLog.
    c.heur = heurIn;
    c.final = 0;
    c.decision = kAllow;
    return verdictOf(c, {}, clock_);
  }

  c.heur = heurIn;
  for (const PipelineStage& stage : pipelineStages()) {
    if (stage.fn == nullptr) continue;
    // Rows flagged needsReport are skipped without a report, so their stages can dereference
    // report() directly.
    if (stage.needsReport && !c.hasReport()) continue;
    stage.fn(c);
  }

  // The verdict and the log line.
  records::scoreResp verdict = verdictOf(c, c.tags.ListSorted(), clock_);
  writeScoreLog(c, verdict.Tags);
  return verdict;
}

}  // namespace scoring
