// A PDF worker that gives no verdict, seen from outside the agent: the
// stages that ended before the worker was ended are scored, and the answer
// still comes within the deadline and its grace.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e_common.h"
#include "pdf_worker_support.h"

namespace e2e {
namespace {

// Thresholds 70 and 40, the classifier off, a producer finding weighted.
const char* const kProducerPolicy = R"({
  "thresholds": {"block": 70, "warn": 40},
  "heuristics": {"page_penalties": {"pdf_producer_hummus_critical": 90}},
  "info_stealer": {"disabled": true}
})";

// A document's time in the agent's pool here: long enough for the first
// two stages of the slow document on a loaded machine.
constexpr int kDeadlineMs = 20'000;
// The agent's grace after the deadline before it ends a worker.
constexpr int kGraceMs = 1'000;

// The worker is stopped (SIGSTOP) in the middle of the text stage of a slow
// document, so it never finishes: at the deadline plus the grace the agent
// ends it and scores the first stages, the text stage with its error.
TEST(PdfPartial, WorkerThatNeverFinishesIsEndedAndItsStagesScored) {
  RunningAgent a(kProducerPolicy);
  ASSERT_TRUE(a.start({{kTestPDFDeadlineEnv, std::to_string(kDeadlineMs)}}))
      << a.process->stderrText();
  // A started worker: the slow document's deadline goes to its stages.
  ASSERT_EQ(http(a.port, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/warm.pdf"))
                .status,
            200);
  const size_t mark = a.process->logLines().size();
  auto since = [mark](const std::vector<std::string>& lines) {
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end());
  };
  const std::string slow = manyPagesPDF(300, 400, "Hummus 2.1");
  RequestInBackground client(*a.process, [&] {
    return http(a.port, "POST", "/score-pdf", slow, pdfHeaders("https://127.0.0.1/slow.pdf"));
  });
  // The text stage runs once the images stage has logged its time.
  ASSERT_TRUE(a.process->waitForLog([&](const std::vector<std::string>& lines) {
    return lines.size() > mark && hasLine(since(lines), "[pdf_parser] images took");
  }));
  const pid_t worker = workerWithDocument(a.process->pid());
  ASSERT_GT(worker, 0);
  ASSERT_EQ(::kill(worker, SIGSTOP), 0);
  const HttpAnswer& answer = client.answer();
  // Every line the worker wrote before it stopped has reached the log once
  // the answer is there: the text stage had ended when it logged its time
  // and the answer holds no error of it.
  const bool textStillRunning =
      !hasLine(since(a.process->logLines()), "[pdf_parser] text took") ||
      answer.body.find("pdf_text_extract_timeout") != std::string::npos;
  if (!textStillRunning) GTEST_SKIP() << "the text stage ended before the stop on this machine";

  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(maskTookMs(answer.body),
            R"({"url":"https://127.0.0.1/slow.pdf","p_phish":0,"heur":90,"final":90,)"
            R"("decision":"BLOCK","tags":["pdf_producer_hummus_critical",)"
            R"("pdf_text_extract_timeout"],"took_ms":0,"raw_score":90})"
            "\n");
  // The time the agent reports: the worker was ended at the deadline plus
  // the grace, and what came after it is small.
  EXPECT_GE(tookMs(answer.body), kDeadlineMs + kGraceMs) << answer.body;
  EXPECT_LT(tookMs(answer.body), kDeadlineMs + kGraceMs + 2'000) << answer.body;
  const auto lines = since(a.process->logLines());
  EXPECT_TRUE(hasLine(lines, "[pdf_parser] structural took"));
  EXPECT_TRUE(hasLine(lines,
                      "[pdf_parser] OCR gate check: ctx.Err=context deadline exceeded textlen=0 "
                      "images=0 imageonly=false"));
  EXPECT_TRUE(hasLine(lines,
                      "[/score-pdf] decision=BLOCK heur=90 final=90 "
                      "tags=[pdf_producer_hummus_critical pdf_text_extract_timeout] "
                      "source=\"https://127.0.0.1/slow.pdf\" vendor=\"\" strategy=\"\""));
  EXPECT_FALSE(hasLine(lines, "parse timeout"));
  EXPECT_TRUE(waitGone(worker, kPatienceMs));

  // The next document is served by a fresh worker.
  HttpAnswer next =
      http(a.port, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/next.pdf"));
  EXPECT_EQ(next.status, 200);
  EXPECT_NE(next.body.find("\"decision\":\"ALLOW\""), std::string::npos) << next.body;
}

}  // namespace
}  // namespace e2e
