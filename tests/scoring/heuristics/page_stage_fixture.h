// Running the page stages on a context of one's own: a policy, a URL and a
// report in; the stages up to a given one run in their fixed order.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "../score_fixture.h"
#include "base/strings.h"
#include "scoring/heuristics/trusted_context.h"
#include "scoring/host_match.h"

namespace scoring::testing {

// A context for url with policy p and report s, set up as score() does.
inline ScoreContext pageContext(const records::Policy& p, const records::PageSignals& s,
                                const std::string& url = "https://shop.example.net/login") {
  ScoreContext c = contextWith(p);
  c.raw = c.trimmed = url;
  if (auto u = net::parseURL(url); u.ok()) c.parsed = *u;
  if (c.parsed) {
    c.host = base::toLower(c.parsed->hostname());
    c.isFileProtocol = c.parsed->scheme == "file";
  }
  c.etld1 = etldPlusOne(c.host);
  c.fb = {p.FederatedBonus.Google, p.FederatedBonus.Microsoft, p.FederatedBonus.Apple,
          p.FederatedBonus.OAuthSameSite};
  c.ownReport(s);
  return c;
}

// A stage function of the pipeline's table.
using StageFn = void (*)(ScoreContext&);

// Runs the trusted-context stage and then the given stages, in the fixed
// order of the table.
inline void runPageStages(ScoreContext& c, std::initializer_list<StageFn> stages) {
  for (const PipelineStage& stage : pipelineStages()) {
    const bool wanted = stage.fn == stageTrustedContext ||
                        std::find(stages.begin(), stages.end(), stage.fn) != stages.end();
    if (wanted && stage.fn != nullptr) stage.fn(c);
  }
}

// What one page gave: heur change, sorted tags, log lines.
struct PageOutcome {
  int64_t heur = 0;
  std::vector<std::string> tags;
  std::vector<std::string> lines;
};

// A scoring test that runs page stages and collects what they did.
class PageStageTest : public ScoringTest {
 protected:
  PageOutcome outcome(const records::Policy& p, const records::PageSignals& s,
                      std::initializer_list<StageFn> stages,
                      const std::string& url = "https://shop.example.net/login") {
    clearLog();
    ScoreContext c = pageContext(p, s, url);
    runPageStages(c, stages);
    last_ = std::move(c);
    return {last_->heur, last_->tags.ListSorted(), lines()};
  }
  // The context of the last outcome.
  ScoreContext& lastContext() { return *last_; }

 private:
  std::optional<ScoreContext> last_;
};

}  // namespace scoring::testing
