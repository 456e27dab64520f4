// The font-matrix and embedded-font signals.
#include <gtest/gtest.h>

#include "pdf_signal_runner.h"

namespace pdf {
namespace {

using pdftest::LogCapture;
using Tags = std::vector<std::string>;

TEST(FontMatrixSignal, TagsAndLog) {
  FontMatrixIssue injected{"Evil", "Type3", true, true, "1 0 0 1 0 (1\\)"};
  FontMatrixIssue named{"Named", "Type1", false, false, "/A"};
  struct Case {
    const char* name;
    std::vector<FontMatrixIssue> issues;
    bool enabled;
    Tags want;
    std::string log;
  } cases[] = {
      {"none", {}, true, {}, ""},
      {"injection",
       {named, injected},
       true,
       {"pdf_cve_2024_4367_detected", "pdf_cve_2024_4367_fontmatrix_critical",
        "pdf_fontmatrix_anomaly_present"},
       "[pdf_signals] FontMatrix anomaly: issues=2 hasInjection=true\n"},
      {"non-numeric",
       {named},
       true,
       {"pdf_fontmatrix_anomaly_present", "pdf_fontmatrix_non_numeric_high"},
       "[pdf_signals] FontMatrix anomaly: issues=1 hasInjection=false\n"},
      {"detectors off", {injected}, false, {"pdf_fontmatrix_anomaly_present"}, ""},
  };
  std::map<std::string, int64_t> weights = {{"pdf_cve_2024_4367_fontmatrix_critical", 60},
                                            {"pdf_fontmatrix_non_numeric_high", 30}};
  for (const auto& c : cases) {
    LogCapture log;
    ParsedPDF rec;
    rec.FontMatrixIssues = c.issues;
    auto out = pdftest::runSignal("signalFontMatrixInjection", rec, weights, c.enabled);
    EXPECT_EQ(out.tags, c.want) << c.name;
    EXPECT_EQ(log.text(), c.log) << c.name;
  }
}

TEST(EmbeddedFontSignal, TagsAndLog) {
  EmbeddedFontIssue over{"FontFile2", true, 40, true};
  EmbeddedFontIssue fine{"FontFile3", true, 10, false};
  EmbeddedFontIssue empty{"FontFile", true, -1, false};
  struct Case {
    const char* name;
    std::vector<EmbeddedFontIssue> issues;
    bool enabled;
    Tags want;
    int64_t heur;
    std::string log;
  } cases[] = {
      {"none", {}, true, {}, 0, ""},
      {"no overflow", {fine, empty}, true, {"pdf_embedded_font_sing_present"}, 0, ""},
      {"overflow",
       {empty, over, fine},
       true,
       {"pdf_cve_2010_2883_detected", "pdf_cve_2010_2883_sing_uniquename_overflow_critical",
        "pdf_embedded_font_sing_present"},
       70,
       "[pdf_signals] CoolType SING overflow: fonts=3 maxUniqueNameRun=40\n"},
      {"detectors off", {over}, false, {"pdf_embedded_font_sing_present"}, 0, ""},
  };
  for (const auto& c : cases) {
    LogCapture log;
    ParsedPDF rec;
    rec.EmbeddedFontIssues = c.issues;
    auto out = pdftest::runSignal("signalEmbeddedFontExploit", rec,
                                  {{"pdf_cve_2010_2883_sing_uniquename_overflow_critical", 70}},
                                  c.enabled);
    EXPECT_EQ(out.tags, c.want) << c.name;
    EXPECT_EQ(out.heur, c.heur) << c.name;
    EXPECT_EQ(log.text(), c.log) << c.name;
  }
}

}  // namespace
}  // namespace pdf
