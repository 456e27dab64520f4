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
#include "scoring/pipeline.h"
#include "support/test_support.h"

namespace scoring::testing {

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
};

inline constexpr const char* kStageHost = "login.evil.example";

inline void runStageCases(void (*stage)(ScoreContext&), const std::vector<StageCase>& cases) {
  for (const StageCase& k : cases) {
    SCOPED_TRACE(k.name);
    testsupport::LogCapture log;
    records::Policy p;
    p.Heuristics.PagePenalties = k.penalties;
    if (k.policy) k.policy(p);
    ScoreContext c;
    c.cfg = std::make_shared<const records::Policy>(p);
    c.host = kStageHost;
    c.etld1 = "evil.example";
    c.heur = 100;
    c.sig.emplace();
    if (k.report) k.report(*c.sig);
    if (k.context) k.context(c);
    stage(c);
    EXPECT_EQ(c.tags.ListSorted(), k.tags);
    EXPECT_EQ(c.heur - 100, k.weight);
    EXPECT_EQ(log.lines(), k.lines);
  }
}

}  // namespace scoring::testing
