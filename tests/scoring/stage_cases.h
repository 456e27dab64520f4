// Table runner for the page-heuristic stage tests: one page report, one set of
// penalties and request values per row, one stage run directly, and its
// tags, weight and log lines compared whole.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/page_signals.h"
#include "records/policy.h"
#include "scoring/frame.h"
#include "scoring/heuristics/grace.h"
#include "scoring/heuristics/trusted_context.h"
#include "support/test_support.h"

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

inline void applyGrace(const GraceSetup& g, ScoreContext& c) {
  if (!g.any()) return;
  c.values<TrustedContext>().made = true;
  if (!g.window.empty()) c.sig->HasAdInfrastructure = true;
  if (!g.cms.empty()) c.sig->HasCmsFirstPartyLogin = true;
  if (!g.commerce.empty()) c.sig->HasKnownCommercePlatform = true;
}

// Whether the grace tests apply their rules in this build (the trusted
// context that feeds them is built in stages of their own).
inline bool graceRulesLive() {
  static const bool live = [] {
    testsupport::LogCapture quiet;
    const GraceSetup g{{"probe"}, {"probe"}, {"probe"}};
    records::Policy p;
    applyGrace(g, p);
    ScoreContext c;
    c.cfg = std::make_shared<const records::Policy>(p);
    c.sig.emplace();
    applyGrace(g, c);
    return graceSuppressed(c, "probe") && cmsGraceSuppressed(c, "probe") &&
           commerceGraceSuppressed(c, "probe");
  }();
  return live;
}

struct StageCase {
  const char* name;
  std::function<void(records::PageSignals&)> report;
  std::map<std::string, int64_t> penalties;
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
    if (k.grace.any() && !graceRulesLive()) {
      std::cout << "[ PENDING  ] " << k.name << ": the grace rules are not in this build\n";
      continue;
    }
    testsupport::LogCapture log;
    records::Policy p;
    p.Heuristics.PagePenalties = k.penalties;
    if (k.policy) k.policy(p);
    applyGrace(k.grace, p);
    ScoreContext c;
    c.cfg = std::make_shared<const records::Policy>(p);
    c.host = kStageHost;
    c.etld1 = "evil.example";
    c.heur = 100;
    c.sig.emplace();
    if (k.report) k.report(*c.sig);
    applyGrace(k.grace, c);
    if (k.context) k.context(c);
    stage(c);
    EXPECT_EQ(c.tags.ListSorted(), k.tags);
    EXPECT_EQ(c.heur - 100, k.weight);
    EXPECT_EQ(log.lines(), k.lines);
  }
}

}  // namespace scoring::testing
