// OCR in the running agent: an image-only PDF with printed words is scored
// on its recognised text, with the language data the build puts beside the
// executable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e_common.h"
#include "pdf/pdf_test_images.h"
#include "pdf_worker_support.h"
#include "support/process_time.h"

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

// An image-only page whose image is an 8000 x 8000 progressive JPEG of
// 2,000 scans (most of a minute of decoding), in the running agent with an
// OCR budget of half a second: the answer says "pdf_ocr_timeout", the
// worker that read the document does no more of it a second after the
// answer, and the next document is read by a worker that is not busy.
TEST(PdfOcr, NothingOfAnAbandonedDecodeRunsAfterTheAnswer) {
  RunningAgent a(
      R"({"thresholds": {"block": 70, "warn": 40}, "info_stealer": {"disabled": true}})");
  ASSERT_TRUE(a.start({{"PELAGRIN_TEST_OCR_TIMEOUT_MS", "500"}})) << a.process->stderrText();
  const std::string jpeg = pdftest::progressiveJPEG(8000, 8000, 2000);
  const std::string content = "q 612 0 0 792 0 0 cm /Im1 Do Q";
  const std::string doc = pdftest::rawPDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /XObject << /Im1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /XObject /Subtype /Image /Width 8000 /Height 8000 /ColorSpace /DeviceGray "
       "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
           std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream"},
      "/Root 1 0 R", "1.4");

  pid_t worker = -1;
  {
    RequestInBackground post(*a.process, [&] {
      return http(a.port, "POST", "/score-pdf", doc, pdfHeaders("https://127.0.0.1/scan.pdf"));
    });
    ASSERT_TRUE(waitFor([&] { return (worker = workerWithDocument(a.process->pid())) > 0; }));
    const HttpAnswer& answer = post.answer();
    ASSERT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("\"pdf_ocr_timeout\""), std::string::npos) << answer.body;
  }
  const int64_t atAnswer = testsupport::processorTicks(worker);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int64_t later = testsupport::processorTicks(worker);
  // Ended with the answer, or idle: a decode at work would have used most
  // of that second.
  if (atAnswer >= 0 && later >= 0) {
    EXPECT_LT(later - atAnswer, ::sysconf(_SC_CLK_TCK) / 5);
  }

  const HttpAnswer next =
      http(a.port, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/next.pdf"));
  EXPECT_EQ(next.status, 200);
  EXPECT_NE(next.body.find("\"decision\":\"ALLOW\""), std::string::npos) << next.body;
  EXPECT_EQ(next.body.find("timeout"), std::string::npos) << next.body;
}

}  // namespace
}  // namespace e2e
