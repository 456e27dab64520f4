/*
 * Tests the scoring core: how pdfScoringContext weights penalties and builds its content text,
 * then scorePDFBytes end to end through Scoring::score. That covers the single verdict log line,
 * the tags parse failures add, the blend of heur into final and the thresholds, the timeout and
 * crash fallbacks, the fraud log line, and what the context and parser are handed. Tests replace
 * pipeline.evaluate or parse to watch or steer one step, and set a ManualClock to force the
 * deadline.
 */
#include "pdf/scoring.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "pdf/route.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"
#include "refdata/snapshot.h"

namespace pdf {
namespace {

using pdftest::LogCapture;
using pdftest::ManualClock;
using pdftest::Scoring;

// One page plus a Producer entry, so the document has an information dictionary.
std::string textDoc(const std::string& text) {
  pdftest::Doc d;
  d.pageTexts = {text};
  d.info = {{"Producer", "Writer 1.0"}};
  return pdftest::build(d);
}

TEST(ScoringContext, WeightingRule) {
  ParsedPDF rec;
  auto policy = std::make_shared<records::Policy>(
      pdftest::policyWith(40, 70, {{"pdf_a_high", 25}, {"pdf_zero", 0}, {"pdf_negative", -5}}));
  pdfScoringContext ctx(rec, "", "", nullptr, policy, true);
  // Only positive weights count: pdf_a_high twice gives 25+25=50 and scoringCount 2, while the
  // zero, negative and unlisted tags add neither weight nor reason; addTag adds a reason with no
  // weight.
  for (const char* t : {"pdf_a_high", "pdf_a_high", "pdf_zero", "pdf_negative", "pdf_missing"})
    ctx.applyPenalty(t);
  ctx.addTag("pdf_info_present");
  EXPECT_EQ(ctx.heur, 50);  // each weighted finding counts, the set keeps one tag
  EXPECT_EQ(ctx.scoringCount, 2);
  EXPECT_EQ(ctx.reasons.ListSorted(), (std::vector<std::string>{"pdf_a_high", "pdf_info_present"}));
}

TEST(ScoringContext, WeightsAddWithWrapping) {
  ParsedPDF rec;
  auto policy = std::make_shared<records::Policy>(
      pdftest::policyWith(0, 0, {{"big", INT64_MAX}, {"one", 1}}));
  pdfScoringContext ctx(rec, "", "", nullptr, policy, true);
  ctx.applyPenalty("big");
  ctx.applyPenalty("one");
  // heur is a plain sum with no saturation: INT64_MAX plus 1 wraps to INT64_MIN.
  EXPECT_EQ(ctx.heur, INT64_MIN);
}

// Text alone, OCR alone, whitespace-only text treated as absent, and both joined by a blank line:
// "abc\n" + "\n" + "seen".
TEST(ScoringContext, ContentText) {
  struct Case {
    const char* name;
    std::string text, ocr, want;
  } cases[] = {
      {"text only", "abc", "", "abc"},
      {"ocr only", "", "seen", "seen"},
      {"blank text", " \n\t", "seen", "seen"},
      {"both", "abc\n", "seen", "abc\n\nseen"},
  };
  auto policy = std::make_shared<records::Policy>();
  for (const auto& c : cases) {
    ParsedPDF rec;
    rec.Text = c.text;
    rec.OCRText = c.ocr;
    pdfScoringContext ctx(rec, "", "", nullptr, policy, true);
    EXPECT_EQ(ctx.contentText(), c.want) << c.name;
  }
}

// A document with nothing weighted gives ALLOW with no tags and exactly one [/score-pdf] line,
// with empty vendor and strategy.
TEST(ScorePDFBytes, CleanDocument) {
  LogCapture log;
  Scoring s(pdftest::policyWith(40, 70));
  records::scoreResp v = s.score(textDoc("Hello"), "https://ex.com/a.pdf", "a.pdf", true);
  EXPECT_EQ(v.URL, "https://ex.com/a.pdf");
  EXPECT_EQ(v.Decision, "ALLOW");
  EXPECT_EQ(v.Heur, 0);
  EXPECT_EQ(v.Final, 0);
  EXPECT_TRUE(v.Tags.empty());
  EXPECT_FALSE(v.PdfFraudHashes);
  auto lines = log.linesWith("[/score-pdf]");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "[/score-pdf] decision=ALLOW heur=0 final=0 tags=[] source=\"https://ex.com/a.pdf\" "
            "vendor=\"\" "
            "strategy=\"\"");
}

// A password-locked document gets both failure tags yet stays ALLOW, since neither tag is weighted
// in this policy.
TEST(ScorePDFBytes, FailureTagsOfTheParseResult) {
  LogCapture log;
  Scoring s(pdftest::policyWith(40, 70));
  pdftest::Doc locked;
  locked.pageTexts = {"secret"};
  locked.userPassword = "pw";
  records::scoreResp v = s.score(pdftest::build(locked), "", "", true);
  EXPECT_EQ(v.Tags, (std::vector<std::string>{"pdf_parse_error", "pdf_text_extract_timeout"}));
  EXPECT_EQ(v.Decision, "ALLOW");

  // Information that cannot be read: empty producer, the text, and the tag.
  pdftest::Doc broken;
  broken.pageTexts = {"Pay invoice 42"};
  // An information entry that is not a dictionary leaves the producer empty and adds only
  // pdf_parse_error; the page text is still read, ending in a newline.
  broken.infoObject = "42";
  std::string seenText;
  s.pipeline.evaluate = [&](pdfScoringContext& ctx) {
    seenText = ctx.contentText();
    EXPECT_EQ(ctx.parsed.Producer, "");
  };
  v = s.score(pdftest::build(broken), "", "", true);
  EXPECT_EQ(v.Tags, (std::vector<std::string>{"pdf_parse_error"}));
  EXPECT_EQ(seenText, "Pay invoice 42\n");
}

TEST(ScorePDFBytes, OCRInformationTagIsAdded) {
  Scoring s(pdftest::policyWith(40, 70));
  LogCapture log;
  s.pipeline.evaluate = [](pdfScoringContext& ctx) {
    // The parse record is read-only for the signals; this stands in for an
    // OCR stage that ran out of time.
    const_cast<ParsedPDF&>(ctx.parsed).OCRInfoTag = "pdf_ocr_unavailable";
  };
  // The parse record's OCRInfoTag is added to the verdict's tags after evaluate runs.
  records::scoreResp v = s.score(textDoc("x"), "", "", true);
  EXPECT_EQ(v.Tags, (std::vector<std::string>{"pdf_ocr_unavailable"}));
}

// With the classifier off, final equals heur with no cap (150 stays 150); with it on, 150 becomes
// 100. Thresholds are inclusive: 40 gives WARN and 70 gives BLOCK.
TEST(ScorePDFBytes, BlendAndDecision) {
  struct Case {
    const char* name;
    int64_t weight;
    bool mlEnabled;
    int64_t wantFinal;
    const char* wantDecision;
  } cases[] = {
      {"below warn", 39, false, 39, "ALLOW"},
      {"at warn", 40, false, 40, "WARN"},
      {"at block", 70, false, 70, "BLOCK"},
      {"no cap with classifier off", 150, false, 150, "BLOCK"},
      {"capped with classifier on", 150, true, 100, "BLOCK"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    records::Policy p = pdftest::policyWith(40, 70, {{"pdf_x_high", c.weight}});
    p.ML.Enabled = c.mlEnabled;
    p.ML.MLBoostMax = 30;
    Scoring s(p);
    s.pipeline.evaluate = [](pdfScoringContext& ctx) { ctx.applyPenalty("pdf_x_high"); };
    records::scoreResp v = s.score(textDoc("x"), "u", "", true);
    EXPECT_EQ(v.Heur, c.weight) << c.name;
    EXPECT_EQ(v.RawScore, c.weight) << c.name;
    EXPECT_EQ(v.Final, c.wantFinal) << c.name;
    EXPECT_EQ(v.Decision, c.wantDecision) << c.name;
    EXPECT_EQ(v.PPhish, 0) << c.name;
    EXPECT_EQ(v.Tags, (std::vector<std::string>{"pdf_x_high"})) << c.name;
  }
}

TEST(ScorePDFBytes, TimeoutGivesTheFailureVerdict) {
  LogCapture log;
  Scoring s(pdftest::policyWith(40, 70, {{"pdf_x_high", 90}}));
  ManualClock clock;
  // Every clock read moves time 7 s, so the first check after the start sees the 6 s deadline
  // passed.
  clock.setStepOnRead(std::chrono::seconds(7));
  s.clock = &clock;
  // The fallback verdict ignores pdf_x_high's weight of 90: ALLOW, only pdf_parse_timeout, every
  // score zero; the log quotes the source with its quotes escaped.
  records::scoreResp v = s.score(textDoc("x"), "https://ex.com/\"q\".pdf", "", true);
  EXPECT_EQ(v.Decision, "ALLOW");
  EXPECT_EQ(v.Tags, (std::vector<std::string>{"pdf_parse_timeout"}));
  EXPECT_EQ(v.Heur, 0);
  EXPECT_EQ(v.Final, 0);
  EXPECT_EQ(v.RawScore, 0);
  EXPECT_EQ(v.URL, "https://ex.com/\"q\".pdf");
  EXPECT_EQ(log.text(),
            "[pdf_parser] OCR gate check: ctx.Err=context deadline exceeded textlen=0 images=0 "
            "imageonly=false\n"
            "[/score-pdf] parse timeout for source=\"https://ex.com/\\\"q\\\".pdf\" after 6s\n");
}

TEST(ScorePDFBytes, CrashGivesThePanicVerdict) {
  LogCapture log;
  Scoring s(pdftest::policyWith(40, 70));
  // An exception from evaluate is caught at the top: ALLOW, only pdf_parse_panic, and a log line
  // with the message and a stack.
  s.pipeline.evaluate = [](pdfScoringContext&) { throw std::logic_error("signal bug"); };
  records::scoreResp v = s.score(textDoc("x"), "src", "", true);
  EXPECT_EQ(v.Decision, "ALLOW");
  EXPECT_EQ(v.URL, "src");
  EXPECT_EQ(v.Tags, (std::vector<std::string>{"pdf_parse_panic"}));
  EXPECT_NE(log.text().find("[/score-pdf] TOP-LEVEL PANIC: signal bug\nstack:\n"),
            std::string::npos);
}

// The fraud match is a second line after the verdict line: the routing number and just the
// account's length (12), never the account itself.
TEST(ScorePDFBytes, FraudMatchLogsNoAccountNumber) {
  LogCapture log;
  Scoring s(pdftest::policyWith(40, 70));
  s.pipeline.evaluate = [](pdfScoringContext& ctx) {
    ctx.fraudPIIRecord = pdfFraudPIIRecord{"021000021", "123456789012"};
    ctx.vendorName = "Acme";
    ctx.vendorStrategy = "filename";
  };
  s.score(textDoc("x"), "s", "", true);
  auto lines = log.linesWith("[/score-pdf]");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "[/score-pdf] decision=ALLOW heur=0 final=0 tags=[] source=\"s\" vendor=\"Acme\" "
            "strategy=\"filename\"");
  EXPECT_EQ(lines[1],
            "[/score-pdf] fraud-account match (cleartext, agent-local only): routing=021000021 "
            "account_len=12");
  EXPECT_EQ(log.text().find("123456789012"), std::string::npos);
}

// The context carries the request's URL, file name and JavaScript flag, a null refdata when none
// is installed, heur starting at 0, and the parsed text with its trailing newline.
TEST(ScorePDFBytes, ContextCarriesTheRequest) {
  Scoring s(pdftest::policyWith(40, 70));
  LogCapture log;
  bool called = false;
  s.pipeline.evaluate = [&](pdfScoringContext& ctx) {
    called = true;
    EXPECT_EQ(ctx.sourceURL, "https://ex.com/x.pdf");
    EXPECT_EQ(ctx.sourceFile, "x.pdf");
    EXPECT_FALSE(ctx.jsScoringEnabled);
    EXPECT_EQ(ctx.refdata, nullptr);
    EXPECT_EQ(ctx.heur, 0);
    EXPECT_EQ(ctx.parsed.Text, "body\n");
  };
  s.score(textDoc("body"), "https://ex.com/x.pdf", "x.pdf", false);
  EXPECT_TRUE(called);
}

// What the run is handed reaches the parser: the setup's observer and text
// threads, and whether the reference data in force holds kit hashes (the
// image stage then makes every file itself).
TEST(ScorePDFBytes, TheParserGetsWhatTheRunIsHanded) {
  // An observer that replays nothing, used only to compare its address with the one the parser
  // gets.
  struct NoStages final : StageObserver {
    void started(std::string_view) override {}
    bool replay(std::string_view, ParsedPDF&) override { return false; }
    void ended(std::string_view, const ParsedPDF&) override {}
  } stages;
  // A snapshot with one kit hash is enough to turn kitHashes on.
  auto kitSet =
      std::make_shared<const refdata::KitHashSet>(refdata::KitHashSet{"1f1f1f1f1e0f1f1f"});
  const auto withKit = std::make_shared<const refdata::Snapshot>(
      1, kitSet, std::make_shared<const refdata::fraudAccountSet>(),
      std::make_shared<const refdata::vendorOverrideSet>());
  struct Case {
    const char* name;
    std::shared_ptr<const refdata::Snapshot> refdata;
    bool wantKit;
  } cases[] = {
      {"no reference data", nullptr, false},
      {"reference data without kit hashes", std::make_shared<const refdata::Snapshot>(), false},
      {"kit hashes", withKit, true},
  };
  LogCapture log;
  for (const Case& c : cases) {
    Scoring s(pdftest::policyWith(40, 70));
    // Installing null leaves no reference data; evaluate must see the very snapshot installed.
    s.pdfRefdata.install(c.refdata);
    s.pipeline.stages = &stages;
    s.pipeline.textThreads = 3;
    std::optional<ParseRun> seen;
    std::shared_ptr<const refdata::Snapshot> scoredWith;
    // Wraps the real parser, so the run is recorded and parsing goes on as usual.
    s.pipeline.parse = [&](const Deadline& dl, std::string_view doc, const ParseRun& run) {
      seen = run;
      return parsePDF(dl, doc, run);
    };
    s.pipeline.evaluate = [&](pdfScoringContext& ctx) { scoredWith = ctx.refdata; };
    s.score(textDoc("x"), "", "", true);
    ASSERT_TRUE(seen) << c.name;
    EXPECT_EQ(seen->stages, &stages) << c.name;
    EXPECT_EQ(seen->textThreads, 3) << c.name;
    // kitHashes is true only when the snapshot has a kit hash; a default snapshot or none gives
    // false.
    EXPECT_EQ(seen->kitHashes, c.wantKit) << c.name;
    EXPECT_EQ(scoredWith, c.refdata) << c.name;
  }
}

}  // namespace
}  // namespace pdf
