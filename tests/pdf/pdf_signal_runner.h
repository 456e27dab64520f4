// Runs one PDF signal of the signal table over a parse record, for the
// signal tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/scoring.h"
#include "pdf_test_support.h"

namespace pdftest {

struct SignalOutcome {
  std::vector<std::string> tags;  // sorted
  int64_t heur = 0;
  int64_t scoringCount = 0;
};

// Every tag weighted 10, unless `weights` says otherwise.
inline SignalOutcome runSignal(const std::string& name, const pdf::ParsedPDF& rec,
                               const std::map<std::string, int64_t>& weights,
                               bool jsScoringEnabled = true) {
  auto policy = std::make_shared<records::Policy>(policyWith(40, 70, weights));
  pdf::pdfScoringContext ctx(rec, "", "", nullptr, policy, jsScoringEnabled);
  bool found = false;
  for (const pdf::SignalRow& row : pdf::signalTable()) {
    if (row.name != name) continue;
    row.run(ctx);
    found = true;
  }
  EXPECT_TRUE(found) << name;
  return {ctx.reasons.ListSorted(), ctx.heur, ctx.scoringCount};
}

}  // namespace pdftest
