// PDF documents in worker processes, seen from outside the agent: a worker
// killed with SIGSEGV in the middle of a slow document, a client that goes
// away, a stop during a document, and workers that end with the agent.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "e2e_common.h"
#include "pdf_worker_support.h"

namespace e2e {
namespace {

class PdfWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(scratch_.file("policy.json"), kPolicy);
    port_ = freePort();
    agent_ =
        std::make_unique<AgentProcess>(scratch_, agentArgs(scratch_.file("policy.json"), port_));
    ASSERT_TRUE(waitServing(port_));
  }

  Scratch scratch_;
  int port_ = 0;
  std::unique_ptr<AgentProcess> agent_;
};

TEST_F(PdfWorker, WorkerKilledWithSIGSEGVInTheTextStage) {
  // Workers started first: the slow document's deadline then goes to its
  // two runs, not to a cold start (slow in instrumented builds).
  ASSERT_EQ(http(port_, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/warm.pdf"))
                .status,
            200);
  const size_t mark = agent_->logLines().size();
  auto since = [mark](const std::vector<std::string>& lines) {
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end());
  };
  const std::string slow = manyPagesPDF(300, 400);
  RequestInBackground client(*agent_, [&] {
    return http(port_, "POST", "/score-pdf", slow, pdfHeaders("https://127.0.0.1/slow.pdf"));
  });
  // The text stage runs once the images stage has logged its time.
  ASSERT_TRUE(agent_->waitForLog([&](const std::vector<std::string>& lines) {
    return lines.size() > mark && hasLine(since(lines), "[pdf_parser] images took");
  }));
  const pid_t worker = workerWithDocument(agent_->pid());
  ASSERT_GT(worker, 0);
  ASSERT_EQ(::kill(worker, SIGSEGV), 0);
  const HttpAnswer& answer = client.answer();
  // Where the worker stood at the kill, as the agent logged it (not as the
  // test saw it a moment before): the crash comes before the text stage's
  // time unless the stage had ended first, on a machine that extracts the
  // pages faster than the test reads the log.
  {
    const auto lines = since(agent_->logLines());
    auto first = [&](const std::string& part) {
      return std::find_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    if (first("[pdf_parser] text took") < first("PANIC: signal SIGSEGV")) {
      GTEST_SKIP() << "the text stage ended before the kill on this machine";
    }
  }

  ASSERT_EQ(answer.status, 200) << answer.body;
  // The text stage's crash is its error; the other stages gave their
  // results and the document is scored.
  std::string all;
  for (const auto& l : agent_->logLines()) all += l + "\n";
  EXPECT_NE(answer.body.find("\"pdf_text_extract_timeout\""), std::string::npos)
      << answer.body << all;
  EXPECT_EQ(answer.body.find("pdf_parse_panic"), std::string::npos) << answer.body;
  const auto lines = since(agent_->logLines());
  EXPECT_TRUE(hasLine(lines, "[pdf_parser] TEXT PANIC: signal SIGSEGV: segmentation violation"));
  EXPECT_TRUE(hasLine(lines, "[pdf_parser] text took"));
  EXPECT_TRUE(hasLine(lines, "[/score-pdf] decision=ALLOW"));
  EXPECT_FALSE(hasLine(lines, "TOP-LEVEL PANIC"));
  EXPECT_FALSE(alive(worker) && !waitGone(worker, kPatienceMs));

  // The agent lives and the next document is served by a fresh worker.
  HttpAnswer next =
      http(port_, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/next.pdf"));
  EXPECT_EQ(next.status, 200);
  EXPECT_NE(next.body.find("\"decision\":\"ALLOW\""), std::string::npos) << next.body;
  EXPECT_TRUE(agent_->running());
}

// A document's run goes on to its verdict when its client goes away.
TEST_F(PdfWorker, ClientThatGoesAwayDoesNotStopItsDocument) {
  // Still under way when the client leaves (right after its first stage),
  // and small enough to end within the harness's deadline on a loaded
  // machine: 300 pages once took more than 60 s there.
  const std::string slow = manyPagesPDF(100, 400);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  const std::string request =
      "POST /score-pdf HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/pdf\r\n"
      "X-Source-URL: https://127.0.0.1/gone.pdf\r\nContent-Length: " +
      std::to_string(slow.size()) + "\r\n\r\n" + slow;
  for (size_t off = 0; off < request.size();) {
    ssize_t n = ::send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    off += static_cast<size_t>(n);
  }
  ASSERT_TRUE(agent_->waitForLog([](const std::vector<std::string>& lines) {
    return hasLine(lines, "[pdf_parser] structural took");
  }));
  ::close(fd);
  EXPECT_TRUE(agent_->waitForLog(
      [](const std::vector<std::string>& lines) {
        for (const std::string& l : lines) {
          if (l.find("[/score-pdf] decision=") != std::string::npos &&
              l.find("source=\"https://127.0.0.1/gone.pdf\"") != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      kPatienceMs));
  EXPECT_FALSE(hasLine(agent_->logLines(), "client went away"));
  EXPECT_EQ(
      http(port_, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/n.pdf")).status,
      200);
}

// The stop's limit of 15 seconds is the point: running requests get up to
// that long. A document is under way when the stop comes (its worker is
// stopped with SIGSTOP once it has the document, so it cannot finish), and
// its deadline, a short one here, ends it: the agent answers it, ends the
// worker and exits. What that takes beside the deadline is a small part of
// the limit.
TEST_F(PdfWorker, StopDuringADocumentEndsWithinTheLimit) {
  constexpr int kDeadlineMs = 5'000;
  agent_.reset();
  agent_ = std::make_unique<AgentProcess>(scratch_, agentArgs(scratch_.file("policy.json"), port_),
                                          std::map<std::string, std::string>{
                                              {kTestPDFDeadlineEnv, std::to_string(kDeadlineMs)}});
  ASSERT_TRUE(waitServing(port_));
  // A started worker: the slow document's deadline goes to the document
  // (a document that finds its worker still starting times out, and the
  // worker goes on starting for the next one).
  ASSERT_TRUE(waitFor([&] {
    return http(port_, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/warm.pdf"))
               .body.find("pdf_parse_timeout") == std::string::npos;
  }));
  const std::string slow = manyPagesPDF(300, 400);
  RequestInBackground client(*agent_, [&] {
    return http(port_, "POST", "/score-pdf", slow, pdfHeaders("https://127.0.0.1/slow.pdf"));
  });
  pid_t worker = -1;
  ASSERT_TRUE(waitFor([&] { return (worker = workerWithDocument(agent_->pid())) > 0; }));
  ASSERT_EQ(::kill(worker, SIGSTOP), 0);
  std::vector<pid_t> workers = childrenOf(agent_->pid());
  auto start = std::chrono::steady_clock::now();
  agent_->signal(SIGTERM);
  EXPECT_EQ(agent_->waitExit(), 0);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(client.answer().status, 200);
  EXPECT_LT(took, 15.0);
  for (pid_t w : workers) EXPECT_TRUE(waitGone(w, kPatienceMs)) << w;
}

TEST_F(PdfWorker, WorkersEndWithTheAgent) {
  ASSERT_EQ(
      http(port_, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/a.pdf")).status,
      200);
  std::vector<pid_t> workers = childrenOf(agent_->pid());
  ASSERT_FALSE(workers.empty());
  agent_->signal(SIGKILL);
  agent_->waitExit();
  for (pid_t w : workers) EXPECT_TRUE(waitGone(w, kPatienceMs)) << w;
}

// A connection to the agent that sends nothing; an empty one when the
// connect fails.
base::UniqueFd idleConnection(int port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) fd.reset();
  return fd;
}

// The agent's descriptor limit lowered to 256 while it runs, and more idle
// connections opened than that leaves room for: the server closes the
// oldest to take new ones and keeps the pool's reserve, so four documents
// sent at once get their workers (started for them where the memory share
// has room), their files and their stages' results, and their verdicts:
// none is answered as a document that found no worker, or that ran out of
// time waiting for one.
TEST_F(PdfWorker, FourDocumentsGetTheirVerdictsThroughAFloodOfConnections) {
  constexpr rlim_t kAgentLimit = 256;
  constexpr size_t kFlood = 300;
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max < kFlood + 64) GTEST_SKIP() << "this process may not open " << kFlood;
  rlimit raised = own;  // for the rest of this test process
  raised.rlim_cur = own.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  // A started worker, as the other tests (a cold start is slow in
  // instrumented builds); the four documents need more where the memory
  // share has room for four, started under the flood.
  ASSERT_TRUE(waitFor([&] {
    return http(port_, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/warm.pdf"))
               .body.find("pdf_parse_timeout") == std::string::npos;
  }));
  const rlimit lowered{kAgentLimit, kAgentLimit};
  ASSERT_EQ(::prlimit(agent_->pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);
  const size_t mark = agent_->logLines().size();
  std::vector<base::UniqueFd> flood;  // open to the end
  for (size_t i = 0; i < kFlood; ++i) {
    flood.push_back(idleConnection(port_));
    ASSERT_TRUE(flood.back()) << i;
  }
  constexpr const char* kMakingRoom = "closing the ones idle longest to make room";
  ASSERT_TRUE(hasLine(logLinesAfter(*agent_, mark,
                                    [&](const std::vector<std::string>& lines) {
                                      return hasLine(lines, kMakingRoom);
                                    }),
                      kMakingRoom));

  std::vector<std::unique_ptr<RequestInBackground>> docs;
  for (int i = 0; i < 4; ++i) {
    const std::string url = "https://127.0.0.1/doc" + std::to_string(i) + ".pdf";
    docs.push_back(std::make_unique<RequestInBackground>(*agent_, [this, url] {
      return http(port_, "POST", "/score-pdf", smallPDF(), pdfHeaders(url));
    }));
  }
  for (auto& d : docs) {
    const HttpAnswer& a = d->answer();
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.body.find("\"decision\":\"ALLOW\""), std::string::npos) << a.body;
    for (const char* tag : {"pdf_parse_error", "pdf_parse_timeout"}) {
      EXPECT_EQ(a.body.find(tag), std::string::npos) << a.body;
    }
  }
  std::string all;
  for (const auto& l : agent_->logLines()) all += l + "\n";
  EXPECT_EQ(all.find("too many open files"), std::string::npos) << all;
  EXPECT_EQ(all.find("PDF worker unavailable"), std::string::npos) << all;
}

}  // namespace
}  // namespace e2e
