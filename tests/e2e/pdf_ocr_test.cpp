// OCR in the running agent: an image-only PDF with printed words is scored
// on its recognised text, with the language data the build puts beside the
// executable.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_common.h"

namespace e2e {
namespace {

// The scanned page shows "Pay to routing 021000021 account 12345678" as
// pixels only; the fraud list holds that pair.
TEST(PdfOcr, ScannedPageIsScoredOnItsRecognisedText) {
  RunningAgent a(R"({
    "thresholds": {"block": 70, "warn": 40},
    "heuristics": {"page_penalties": {"pdf_routing_known_fraud_critical": 90}},
    "info_stealer": {"disabled": true}
  })");
  const std::string dir = a.scratch.file("refdata");
  std::filesystem::create_directory(dir);
  writeFile(dir + "/fraud_accounts.txt", "021000021,12345678\n");
  // TESSDATA_PREFIX unset: the agent names the tessdata folder beside it.
  ASSERT_TRUE(a.start({}, {"-refdata-dir", dir})) << a.process->stderrText();

  // The harness gives the agent long limits for the document and its OCR
  // stage, so the answer does not depend on how busy the machine is.
  const std::string doc = readFile(PELAGRIN_TESTDATA_DIR "/pdf_ocr/scanned_invoice.pdf");
  const size_t mark = a.process->logLines().size();
  const HttpAnswer r =
      http(a.port, "POST", "/score-pdf", doc, {{"Content-Type", "application/pdf"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(
      maskTookMs(r.body),
      R"({"url":"","p_phish":0,"heur":90,"final":90,"decision":"BLOCK",)"
      R"("tags":["pdf_routing_known_fraud_critical"],"took_ms":0,"raw_score":90,)"
      R"("pdf_fraud_hashes":{"routing_hash":"1f873cdde0ca","routing_account_hash":"01c202da505b"}})"
      "\n")
      << r.body;
  const auto lines = logLinesAfter(*a.process, mark, hasLineStarting("[/score-pdf] decision="));
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "[pdf_parser] OCR gate check: ctx.Err=<nil> textlen=0 images=1 imageonly=true"),
      lines.end());
}

}  // namespace
}  // namespace e2e
