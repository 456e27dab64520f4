#include "scoring/frame.h"

#include <mutex>

#include "base/intmath.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/url_redaction.h"
#include "records/policy_holder.h"
#include "scoring/blend.h"
#include "scoring/file_paths.h"
#include "scoring/host_match.h"
#include "scoring/score.h"
#include "scoring/score_log.h"
#include "urlmodel/url_model.h"

namespace scoring {

namespace {

platform::EnvSlot gEnv;

const base::Clock& scoreClock() { return *gEnv.get().clock; }

std::mutex gClassifierMu;
ClassifierFn gClassifier;  // empty: the global model

records::scoreResp verdictOf(const ScoreContext& c, std::vector<std::string> tags) {
  records::scoreResp r;
  r.URL = c.raw;
  r.PPhish = c.pPhish;
  r.Heur = c.heur;
  r.Final = c.final;
  r.Decision = c.decision;
  r.Tags = std::move(tags);
  r.TookMs = (scoreClock().monoNanos() - c.startMonoNanos) / 1000000;
  return r;
}

}  // namespace

void ScoreContext::addWeight(int64_t w) { heur = base::wrapAdd(heur, w); }

void setClassifier(ClassifierFn fn) {
  std::lock_guard lock(gClassifierMu);
  gClassifier = std::move(fn);
}

base::Result<double> classify(std::string_view url) {
  ClassifierFn fn;
  {
    std::lock_guard lock(gClassifierMu);
    fn = gClassifier;
  }
  if (fn) return fn(url);
  return urlmodel::model()->Proba(url);
}

void useEnv(const platform::Env& env) { gEnv.use(env); }

base::Result<records::scoreResp> score(std::string_view raw, int64_t heurIn,
                                       const records::PageSignals* sig) {
  ScoreContext c;
  // Set-up.
  c.startMonoNanos = scoreClock().monoNanos();
  c.raw = std::string(raw);
  c.trimmed = std::string(base::trimSpace(raw));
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
    c.heur = heurIn;
    c.final = 0;
    c.decision = kAllow;
    return verdictOf(c, {});
  }

  c.heur = heurIn;
  for (const PipelineStage& stage : pipelineStages()) {
    if (stage.fn == nullptr) continue;
    if (stage.needsReport && !c.hasReport()) continue;
    stage.fn(c);
  }

  // The verdict and the log line.
  records::scoreResp verdict = verdictOf(c, c.tags.ListSorted());
  writeScoreLog(c, verdict.Tags);
  return verdict;
}

}  // namespace scoring
