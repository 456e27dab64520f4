// Table runner for the page-heuristic stage tests: one page report, one set of
// penalties and request values per row, one stage run directly, and its
// tags, weight and log lines compared whole.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/page_signals.h"
#include "records/policy.h"
#include "scoring/frame.h"
#include "scoring/heuristics/grace.h"
#include "scoring/heuristics/trusted_context.h"
#include "support/log_capture.h"

namespace scoring::testing {

// The heuristic names the grace tests withhold on a row's page, set up
// through their own rules: the grace window by its first-tier legitimacy
// rule (ad infrastructure on the page), the CMS and commerce graces by a
// first-party CMS login and a known commerce platform without disqualifying
// threats.
struct GraceSetup {
  std::vector<std::string> window = {};
  std::vector<std::string> cms = {};
  std::vector<std::string> commerce = {};
  bool any() const { return !window.empty() || !cms.empty() || !commerce.empty(); }
};

// The line the grace window writes when it withholds `name` on such a page.
inline std::string graceLine(const std::string& name) {
  return "[GRACE] Suppressing " + name + " due to legit_ad_infrastructure signal";
}

inline void applyGrace(const GraceSetup& g, records::Policy& p) {
  if (!g.any()) return;
  auto& w = p.Heuristics.LegitEvidence.GraceWindowSuppression;
  w.Enabled = true;
  w.SuppressOnLegitTier1 = g.window;
  w.SuppressOnCmsFirstParty = g.cms;
  w.SuppressOnKnownCommercePlatform = g.commerce;
}

inline void applyGrace(const GraceSetup& g, ScoreContext& c, records::PageSignals& s) {
  if (!g.any()) return;
  c.values<TrustedContext>().made = true;
  if (!g.window.empty()) s.HasAdInfrastructure = true;
  if (!g.cms.empty()) s.HasCmsFirstPartyLogin = true;
  if (!g.commerce.empty()) s.HasKnownCommercePlatform = true;
}

struct StageCase {
  const char* name;
  std::function<void(records::PageSignals&)> report;
  records::PenaltyWeights penalties;
  std::vector<std::string> tags;   // sorted
  int64_t weight;                  // added to heur
  std::vector<std::string> lines;  // without date and time
  // Request values set by earlier stages (grace tests, flags).
  std::function<void(ScoreContext&)> context = nullptr;
  // Policy keys besides the penalties.
  std::function<void(records::Policy&)> policy = nullptr;
  GraceSetup grace = {};
};

inline constexpr const char* kStageHost = "login.evil.example";

inline void runStageCases(void (*stage)(ScoreContext&), const std::vector<StageCase>& cases) {
  for (const StageCase& k : cases) {
    SCOPED_TRACE(k.name);
    testsupport::LogCapture log;
    records::Policy p;
    p.Heuristics.PagePenalties = k.penalties;
    if (k.policy) k.policy(p);
    applyGrace(k.grace, p);
    ScoreContext c;
    c.cfg = records::snapshotOf(p);
    c.host = kStageHost;
    c.etld1 = "evil.example";
    c.heur = 100;
    records::PageSignals& report = c.ownReport({});
    if (k.report) k.report(report);
    applyGrace(k.grace, c, report);
    if (k.context) k.context(c);
    stage(c);
    EXPECT_EQ(c.tags.ListSorted(), k.tags);
    EXPECT_EQ(c.heur - 100, k.weight);
    EXPECT_EQ(log.lines(), k.lines);
  }
}

}  // namespace scoring::testing
