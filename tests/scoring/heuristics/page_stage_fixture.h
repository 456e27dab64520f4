// Running the page stages on a context of one's own: a policy, a URL and a
// report in; the stages up to a given one run in their fixed order.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <span>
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

// One page of a stage table: the policy and report it starts from, and what
// the stages give.
struct PageCase {
  const char* name;
  void (*policy)(records::Policy&);
  void (*signals)(records::PageSignals&);
  int64_t heur;
  std::vector<std::string> tags;
  std::vector<std::string> lines = {};
  std::string url = "https://shop.example.net/login";
};

inline void noPolicy(records::Policy&) {}
inline void noSignals(records::PageSignals&) {}

// A grace window that withholds `names` on any page with a social brand
// (the trusted-context stage adds 1 and social_brand for it).
inline void graceOnSocial(records::Policy& p, std::vector<std::string> names) {
  auto& g = p.Heuristics.LegitEvidence.GraceWindowSuppression;
  g.Enabled = true;
  g.SuppressOnSocialBrand = std::move(names);
  p.Heuristics.SocialBrandBonus = 1;
}

// A scoring test that runs page stages and collects what they did.
class PageStageTest : public ScoringTest {
 protected:
  // Each case through `stages`: heur change, tags and lines compared whole.
  void runTable(std::span<const PageCase> cases, std::initializer_list<StageFn> stages) {
    for (const PageCase& c : cases) {
      records::Policy p;
      c.policy(p);
      records::PageSignals s;
      c.signals(s);
      const auto o = outcome(p, s, stages, c.url);
      EXPECT_EQ(o.heur, c.heur) << c.name;
      EXPECT_EQ(o.tags, c.tags) << c.name;
      EXPECT_EQ(o.lines, c.lines) << c.name;
    }
  }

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
