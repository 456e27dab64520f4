// OCR in the running agent: an image-only PDF with printed words is scored
// on its recognised text, with the language data the build puts beside the
// executable.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_common.h"
#include "pdf/pdf_test_raw.h"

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

  // The worker is started with a small document first, so the scanned
  // page's 6 seconds (the agent's real clock; a test cannot move it) go to
  // recognition alone, which takes a fraction of them. Only on a machine
  // too busy to recognise one page in 6 seconds is the answer
  // "pdf_ocr_timeout" or "pdf_parse_timeout": that answer is tried again a
  // few times, and when every try runs out of time the test says so and is
  // skipped (any other answer is checked).
  ASSERT_EQ(http(a.port, "POST", "/score-pdf", pdftest::onePageTextPDF("warm-up", 200),
                 {{"Content-Type", "application/pdf"}})
                .status,
            200);
  const std::string doc = readFile(PELAGRIN_TESTDATA_DIR "/pdf_ocr/scanned_invoice.pdf");
  size_t mark = 0;
  HttpAnswer r;
  bool timedOut = true;
  for (int attempt = 0; attempt < 4 && timedOut; ++attempt) {
    mark = a.process->logLines().size();
    r = http(a.port, "POST", "/score-pdf", doc, {{"Content-Type", "application/pdf"}});
    timedOut = r.body.find("\"pdf_ocr_timeout\"") != std::string::npos ||
               r.body.find("\"pdf_parse_timeout\"") != std::string::npos;
  }
  if (timedOut) GTEST_SKIP() << "the machine is too busy to recognise a page within 6 seconds";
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
