/*
 * Checks the tier engine on its own rules: `readConfidence` turning confidence text into a tier
 * under each `Way`, and `runRows` acting on a table of rows. `sample` builds one made-up `Family`
 * and one `Finding` over real report fields. `FamilyRule` runs `sample` through `runStageCases`,
 * and each case edits the report, sets the weights and lists the tags, score and log lines it
 * expects. `NoReportNoRows` shows that a context with no report tags and scores nothing.
 */
#include "scoring/heuristics/tiers.h"

#include <gtest/gtest.h>

#include "stage_cases.h"

namespace scoring::tiers {
namespace {

using records::PageSignals;
using testing::StageCase;

// Each case gives the text, the way, the withCritical flag and the tier expected. Matching ignores
// case except under ExactThreeTiers, which only takes the three lower-case words. Text is not
// trimmed, so " high" falls to the catch-all. "critical" reaches Tier::Critical under LowCatchAll
// only with withCritical set, but under MediumCatchAll it does so without the flag. Tier::None
// means the way selects nothing.
TEST(TierEngineTest, ReadConfidenceByWay) {
  struct Case {
    const char* text;
    Way way;
    bool withCritical;
    Tier want;
  };
  const Case cases[] = {
      // Low catch-all: high and medium, all else low.
      {"high", Way::LowCatchAll, false, Tier::High},
      {"HIGH", Way::LowCatchAll, false, Tier::High},
      {"Medium", Way::LowCatchAll, false, Tier::Medium},
      {"low", Way::LowCatchAll, false, Tier::Low},
      {"", Way::LowCatchAll, false, Tier::Low},
      {"critical", Way::LowCatchAll, false, Tier::Low},
      {" high", Way::LowCatchAll, false, Tier::Low},
      {"Critical", Way::LowCatchAll, true, Tier::Critical},
      {"unknown", Way::LowCatchAll, true, Tier::Low},
      // Medium catch-all: critical and high, all else medium.
      {"CRITICAL", Way::MediumCatchAll, false, Tier::Critical},
      {"high", Way::MediumCatchAll, false, Tier::High},
      {"low", Way::MediumCatchAll, false, Tier::Medium},
      {"", Way::MediumCatchAll, false, Tier::Medium},
      // Three tiers: nothing outside the three.
      {"LOW", Way::ThreeTiers, false, Tier::Low},
      {"medium", Way::ThreeTiers, false, Tier::Medium},
      {"hIgh", Way::ThreeTiers, false, Tier::High},
      {"critical", Way::ThreeTiers, false, Tier::None},
      {"", Way::ThreeTiers, false, Tier::None},
      // Two tiers: low selects nothing.
      {"high", Way::TwoTiers, false, Tier::High},
      {"MEDIUM", Way::TwoTiers, false, Tier::Medium},
      {"low", Way::TwoTiers, false, Tier::None},
      {"", Way::TwoTiers, false, Tier::None},
      // Exact three tiers: as sent.
      {"high", Way::ExactThreeTiers, false, Tier::High},
      {"medium", Way::ExactThreeTiers, false, Tier::Medium},
      {"low", Way::ExactThreeTiers, false, Tier::Low},
      {"High", Way::ExactThreeTiers, false, Tier::None},
      {"LOW", Way::ExactThreeTiers, false, Tier::None},
      {"critical", Way::ExactThreeTiers, false, Tier::None},
      // Lower-casing follows the Unicode simple mapping: the dotted capital I
      // is i.
      {"H\xC4\xB0GH", Way::LowCatchAll, false, Tier::High},
      {"H\xC4\xB0GH", Way::ExactThreeTiers, false, Tier::None},
  };
  for (const Case& c : cases) {
    // The way is printed as an int in the failure message so a failing case shows which way it
    // used.
    EXPECT_EQ(readConfidence(c.text, c.way, c.withCritical), c.want)
        << "\"" << c.text << "\" way " << static_cast<int>(c.way);
  }
}

// A made-up family over real report fields, with a suppression, a hook and
// a line of its own, to show the engine's rule whole.
void sample(ScoreContext& c) {
  // The table is static, so it is built on the first call and reused after that. The capture-free
  // lambdas need nothing from the call. The Family scores only when every trigger is true. Its
  // confidence text is read under ThreeTiers, and High has its own line whose verbs FamilyRule
  // checks. Each suppression is tied to one tier and tried in order. The hook runs after the tier
  // is read.
  static const std::vector<Row> rows = {
      Family{
          .stem = "sample",
          .triggers = {&PageSignals::HasTechSupportScam, &PageSignals::TechSupportPhone},
          .confidence = &PageSignals::TechSupportConfidence,
          .way = Way::ThreeTiers,
          .lines = {{Tier::High,
                     {"[SCORE] sample_high on %s: n=%d ports=%d list=%v e=%.2f q=%q",
                      {kHost, field(&PageSignals::FormCount),
                       entries(&PageSignals::LocalhostUniquePorts),
                       field(&PageSignals::BitmIndicators), field(&PageSignals::RandomHexEntropy),
                       field(&PageSignals::CmsPlatform)}}}},
          .suppressions = {{Tier::Low,
                            [](ScoreContext& c, std::string_view name) {
                              // This guard holds only when the report flags CryptoMinerHost and
                              // the name is sample_low. Because the suppression is on Tier::Low, a
                              // High result with the same flag still scores.
                              return c.report()->CryptoMinerHost && name == "sample_low";
                            },
                            "sample_low",
                            "sample_low_suppressed_flag",
                            {"[SCORE] sample_low flagged on %s", {kHost}}},
                           {Tier::Low,
                            byGrace,
                            "sample_low",
                            "sample_low_suppressed_grace",
                            {"[GRACE] sample_low on %s", {kHost}}}},
          .hook =
              [](ScoreContext& c, Tier& t) {
                // Lowering the tier here makes a High report score as sample_low. Returning true
                // settles the family, so it adds no tag, score or line.
                if (c.report()->TechSupportAudio) t = Tier::Low;
                return c.report()->TechSupportFullscreen;
              }},
      Finding{"sample_finding", [](const PageSignals& s) { return s.HasCryptojacking; }},
  };
  // The Finding row after the Family scores on its own predicate and uses the plain "detected"
  // line.
  runRows(c, rows);
}

// `high` and `low` fill in both triggers and a confidence. `high` also sets the fields its own
// line prints. "High" shows that ThreeTiers ignores case.
TEST(TierEngineTest, FamilyRule) {
  auto high = [](PageSignals& s) {
    s.HasTechSupportScam = true;
    s.TechSupportPhone = true;
    s.TechSupportConfidence = "High";
    s.FormCount = 3;
    s.LocalhostUniquePorts = std::vector<int64_t>{80, 443};
    s.RandomHexEntropy = 3.14159;
    s.CmsPlatform = "a\"b";
  };
  auto low = [](PageSignals& s) {
    s.HasTechSupportScam = true;
    s.TechSupportPhone = true;
    s.TechSupportConfidence = "low";
  };
  // Weights are keyed by the tag the tier chooses. The cases below show that an absent, zero or
  // negative weight for that tag scores nothing and never falls back to another tier's tag.
  const records::PenaltyWeights all = {
      {"sample_high", 25}, {"sample_medium", 15}, {"sample_low", 5}, {"sample_finding", 7}};
  // Tiers without a line of their own log this plain form, with the host the harness supplies.
  const std::string plainLow = "[SCORE] sample_low detected on login.evil.example";
  const std::vector<StageCase> cases = {
      {"high with its own line, absent list printed empty",
       high,
       all,
       {"sample_high"},
       25,
       {"[SCORE] sample_high on login.evil.example: n=3 ports=2 list=[] e=3.14 q=\"a\\\"b\""}},
      {"one trigger of two missing: nothing",
       [&](PageSignals& s) {
         high(s);
         s.TechSupportPhone = false;
       },
       all,
       {},
       0,
       {}},
      {"absent weight: nothing, no other tier", high, {{"sample_medium", 15}}, {}, 0, {}},
      {"zero weight: nothing", high, {{"sample_high", 0}}, {}, 0, {}},
      {"negative weight: nothing", high, {{"sample_high", -5}}, {}, 0, {}},
      {"empty policy", high, {}, {}, 0, {}},
      {"plain line", low, all, {"sample_low"}, 5, {plainLow}},
      {"confidence outside the way: nothing",
       [&](PageSignals& s) {
         low(s);
         s.TechSupportConfidence = "severe";
       },
       all,
       {},
       0,
       {}},
      {"suppressed by the first guard that holds, whatever the weights",
       [&](PageSignals& s) {
         // With no weights at all, the suppression still records its own tag and line and adds 0
         // to the score.
         low(s);
         s.CryptoMinerHost = true;
       },
       {},
       {"sample_low_suppressed_flag"},
       0,
       {"[SCORE] sample_low flagged on login.evil.example"}},
      {"a guard of another tier does not hold",
       [&](PageSignals& s) {
         high(s);
         s.CryptoMinerHost = true;
       },
       {{"sample_high", 25}},
       {"sample_high"},
       25,
       {"[SCORE] sample_high on login.evil.example: n=3 ports=2 list=[] e=3.14 q=\"a\\\"b\""}},
      {"suppressed whatever the weights",
       low,
       {},
       {"sample_low_suppressed_grace"},
       0,
       {testing::graceLine("sample_low"), "[GRACE] sample_low on login.evil.example"},
       nullptr,
       nullptr,
       {.window = {"sample_low"}}},
      {"grace of another name does not suppress",
       low,
       all,
       {"sample_low"},
       5,
       {plainLow},
       nullptr,
       nullptr,
       {.window = {"sample_high"}}},
      {"hook changes the tier",
       [&](PageSignals& s) {
         high(s);
         // TechSupportAudio makes the hook set Tier::Low, so the expected result is the plain
         // sample_low line at weight 5.
         s.TechSupportAudio = true;
       },
       all,
       {"sample_low"},
       5,
       {plainLow}},
      {"hook settles the family",
       [&](PageSignals& s) {
         high(s);
         s.TechSupportFullscreen = true;
       },
       all,
       {},
       0,
       {}},
      {"finding",
       [](PageSignals& s) { s.HasCryptojacking = true; },
       all,
       {"sample_finding"},
       7,
       {"[SCORE] sample_finding detected on login.evil.example"}},
  };
  testing::runStageCases(sample, cases);
}

// A weight for sample_finding is set so that only the missing report can explain the empty tags
// and the zero score.
TEST(TierEngineTest, NoReportNoRows) {
  records::Policy p;
  p.Heuristics.PagePenalties = {{"sample_finding", 7}};
  ScoreContext c;
  c.cfg = records::snapshotOf(p);
  sample(c);
  EXPECT_TRUE(c.tags.empty());
  EXPECT_EQ(c.heur, 0);
}

}  // namespace
}  // namespace scoring::tiers
