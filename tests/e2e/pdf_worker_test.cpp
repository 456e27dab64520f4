// PDF documents in worker processes, seen from outside the agent: a worker
// killed with SIGSEGV in the middle of a slow document, a client that goes
// away, a stop during a document, and workers that end with the agent.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "e2e_common.h"
#include "pdf/pdf_test_raw.h"

namespace e2e {
namespace {

// A PDF of `pages` pages, each showing `lines` lines of text, with a correct
// cross-reference table: slow to extract text from.
std::string manyPagesPDF(int pages, int lines) {
  std::string content = "BT /F1 10 Tf 20 780 Td 12 TL\n";
  for (int i = 0; i < lines; ++i) {
    content += "(Invoice line " + std::to_string(i) + " remit payment to the account below) '\n";
  }
  content += "ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "",  // the page tree, filled below
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    kids += std::to_string(5 + p) + " 0 R ";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 3 0 R >> >> >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return pdftest::rawPDF(objects, "/Root 1 0 R", "1.4");
}

std::string smallPDF() { return manyPagesPDF(1, 1); }

// A file of /proc/<pid>/, empty once the process is gone (a read of a
// process that ends meanwhile fails with ESRCH, which a stream would throw).
std::string procFile(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// The process ids whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string text = procFile(pid, "stat");
    // pid (comm) state ppid ...
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z') out.push_back(pid);
  }
  ::closedir(d);
  return out;
}

// The one child of `parent` with a document mapped: the worker analysing
// it (the pool may also hold idle workers and one started ahead); -1 when
// there is not exactly one.
pid_t workerWithDocument(pid_t parent) {
  pid_t found = -1;
  int count = 0;
  for (pid_t pid : childrenOf(parent)) {
    const std::string text = procFile(pid, "maps");
    if (text.find("memfd:pdf-document") != std::string::npos) {
      found = pid;
      ++count;
    }
  }
  return count == 1 ? found : -1;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

bool waitGone(pid_t pid, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    const std::string text = procFile(pid, "stat");
    const size_t close = text.rfind(')');
    if (text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z")) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

Headers pdfHeaders(const std::string& url) {
  return {{"Content-Type", "application/pdf"}, {"X-Source-URL", url}};
}

bool hasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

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
  HttpAnswer answer;
  std::thread client([&] {
    answer = http(port_, "POST", "/score-pdf", slow, pdfHeaders("https://127.0.0.1/slow.pdf"));
  });
  // The text stage runs once the images stage has logged its time.
  ASSERT_TRUE(agent_->waitForLog([&](const std::vector<std::string>& lines) {
    return lines.size() > mark && hasLine(since(lines), "[pdf_parser] images took");
  }));
  const bool textStillRunning = !hasLine(since(agent_->logLines()), "[pdf_parser] text took");
  const pid_t worker = workerWithDocument(agent_->pid());
  ASSERT_GT(worker, 0);
  ASSERT_EQ(::kill(worker, SIGSEGV), 0);
  client.join();
  if (!textStillRunning) GTEST_SKIP() << "the text stage ended before the kill on this machine";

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
  EXPECT_FALSE(alive(worker) && !waitGone(worker, 1000));

  // The agent lives and the next document is served by a fresh worker.
  HttpAnswer next =
      http(port_, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/next.pdf"));
  EXPECT_EQ(next.status, 200);
  EXPECT_NE(next.body.find("\"decision\":\"ALLOW\""), std::string::npos) << next.body;
  EXPECT_TRUE(agent_->running());
}

TEST_F(PdfWorker, ClientThatGoesAwayEndsItsWorker) {
  const std::string slow = manyPagesPDF(300, 400);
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
  const pid_t worker = workerWithDocument(agent_->pid());
  ASSERT_GT(worker, 0);
  ::close(fd);
  ASSERT_TRUE(agent_->waitForLog(
      [](const std::vector<std::string>& lines) {
        return hasLine(lines,
                       "[/score-pdf] client went away; analysis stopped for "
                       "source=\"https://127.0.0.1/gone.pdf\"");
      },
      5000));
  EXPECT_TRUE(waitGone(worker, 1000));
  EXPECT_EQ(
      http(port_, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/n.pdf")).status,
      200);
}

TEST_F(PdfWorker, StopDuringADocumentEndsWithinTheLimit) {
  const std::string slow = manyPagesPDF(300, 400);
  std::thread client(
      [&] { http(port_, "POST", "/score-pdf", slow, pdfHeaders("https://127.0.0.1/slow.pdf")); });
  ASSERT_TRUE(agent_->waitForLog([](const std::vector<std::string>& lines) {
    return hasLine(lines, "[pdf_parser] structural took");
  }));
  std::vector<pid_t> workers = childrenOf(agent_->pid());
  ASSERT_FALSE(workers.empty());
  auto start = std::chrono::steady_clock::now();
  agent_->signal(SIGTERM);
  EXPECT_EQ(agent_->waitExit(20000), 0);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  client.join();
  EXPECT_LT(took, 16.0);
  for (pid_t w : workers) EXPECT_TRUE(waitGone(w, 1000)) << w;
}

TEST_F(PdfWorker, WorkersEndWithTheAgent) {
  ASSERT_EQ(
      http(port_, "POST", "/score-pdf", smallPDF(), pdfHeaders("https://127.0.0.1/a.pdf")).status,
      200);
  std::vector<pid_t> workers = childrenOf(agent_->pid());
  ASSERT_FALSE(workers.empty());
  agent_->signal(SIGKILL);
  agent_->waitExit(5000);
  for (pid_t w : workers) EXPECT_TRUE(waitGone(w, 2000)) << w;
}

}  // namespace
}  // namespace e2e
