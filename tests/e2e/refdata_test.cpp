// The PDF reference data in the running agent: "-refdata-dir", the
// payment-fraud verdict with its hashes, the warning for a folder that does
// not exist, and a list that appears while the agent runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "e2e_common.h"
#include "pdf/pdf_test_raw.h"

namespace e2e {
namespace {

// Thresholds 70 and 40, the classifier off, the fraud-list tag weighted.
const char* const kFraudPolicy = R"({
  "thresholds": {"block": 70, "warn": 40},
  "heuristics": {"page_penalties": {"pdf_routing_known_fraud_critical": 90}},
  "info_stealer": {"disabled": true}
})";

const Headers kPdf = {{"Content-Type", "application/pdf"},
                      {"X-Source-URL", "https://x.test/i.pdf"}};

TEST(Refdata, FraudListMatchGivesTheCriticalTagAndTheHashes) {
  RunningAgent a(kFraudPolicy);
  const std::string dir = a.scratch.file("refdata");
  std::filesystem::create_directory(dir);
  writeFile(dir + "/fraud_accounts.txt", "# known mule account\n021000021,12345678\n");
  ASSERT_TRUE(a.start({}, {"-refdata-dir", dir})) << a.process->stderrText();
  const std::vector<std::string> start = a.process->logLines();
  EXPECT_NE(std::find(start.begin(), start.end(),
                      "[refdata] loaded fraud_accounts: 0 routing-only entries, 1 full-pair "
                      "entries from " +
                          dir + "/fraud_accounts.txt"),
            start.end());
  EXPECT_NE(std::find(start.begin(), start.end(),
                      "[pdf] reference data loaded from " + dir +
                          " (kit hashes + fraud accounts + vendor map)"),
            start.end());

  const size_t mark = a.process->logLines().size();
  HttpAnswer r =
      http(a.port, "POST", "/score-pdf",
           pdftest::onePageTextPDF("Pay to routing 021000021 account 12345678", 400), kPdf);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(
      maskTookMs(r.body),
      R"({"url":"https://x.test/i.pdf","p_phish":0,"heur":90,"final":90,"decision":"BLOCK",)"
      R"("tags":["pdf_routing_known_fraud_critical"],"took_ms":0,"raw_score":90,)"
      R"("pdf_fraud_hashes":{"routing_hash":"1f873cdde0ca","routing_account_hash":"01c202da505b"}})"
      "\n");
  const auto lines =
      logLinesAfter(*a.process, mark, hasLineStarting("[/score-pdf] fraud-account match"));
  std::vector<std::string> mine;
  for (const auto& l : lines) {
    if (l.rfind("[pdf_signals] ", 0) == 0 || l.rfind("[/score-pdf] ", 0) == 0) mine.push_back(l);
  }
  EXPECT_EQ(mine, (std::vector<std::string>{
                      "[pdf_signals] FRAUD ACCOUNT MATCH routing=021000021 (account hashed before "
                      "SIEM)",
                      "[/score-pdf] decision=BLOCK heur=90 final=90 "
                      "tags=[pdf_routing_known_fraud_critical] source=\"https://x.test/i.pdf\" "
                      "vendor=\"\" strategy=\"\"",
                      "[/score-pdf] fraud-account match (cleartext, agent-local only): "
                      "routing=021000021 account_len=8"}));
  // The account itself never reaches the log.
  for (const auto& l : a.process->logLines()) EXPECT_EQ(l.find("12345678"), std::string::npos) << l;
}

// A mistyped folder is said at start; the watcher goes on looking, so the
// list is used once it appears (within one 30-second check).
TEST(Refdata, MissingFolderIsLoggedAndItsListLoadsOnceItAppears) {
  RunningAgent a(kFraudPolicy);
  const std::string dir = a.scratch.file("not-yet");
  ASSERT_TRUE(a.start({}, {"-refdata-dir", dir})) << a.process->stderrText();
  const auto start = a.process->logLines();
  EXPECT_NE(std::find(start.begin(), start.end(),
                      "[refdata] WARNING: data folder " + dir +
                          " does not exist; reference lists stay empty until it appears"),
            start.end());
  const std::string pdf = pdftest::onePageTextPDF("routing 021000021 account 12345678", 400);
  EXPECT_EQ(http(a.port, "POST", "/score-pdf", pdf, kPdf).body.find("pdf_routing_known"),
            std::string::npos);

  std::filesystem::create_directory(dir);
  writeFile(dir + "/fraud_accounts.txt", "021000021,12345678\n");
  ASSERT_TRUE(a.process->waitForLog(hasLineStarting("[refdata] loaded fraud_accounts: ")));
  EXPECT_NE(
      http(a.port, "POST", "/score-pdf", pdf, kPdf).body.find("pdf_routing_known_fraud_critical"),
      std::string::npos);
}

}  // namespace
}  // namespace e2e
