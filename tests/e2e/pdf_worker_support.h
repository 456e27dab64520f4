// What the end-to-end tests of the PDF workers share: slow documents, and
// finding the agent's workers and the one analysing a document.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.h"
#include "pdf/pdf_test_raw.h"

namespace e2e {

// A PDF of `pages` pages, each showing `lines` lines of text, with a correct
// cross-reference table: slow to extract text from. With a producer, its
// information dictionary names it.
inline std::string manyPagesPDF(int pages, int lines, const std::string& producer = "") {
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
  std::string trailer = "/Root 1 0 R";
  if (!producer.empty()) {
    objects.push_back("<< /Producer (" + producer + ") >>");
    trailer += " /Info " + std::to_string(objects.size()) + " 0 R";
  }
  return pdftest::rawPDF(objects, trailer, "1.4");
}

inline std::string smallPDF() { return manyPagesPDF(1, 1); }

// A file of /proc/<pid>/, empty once the process is gone (a read of a
// process that ends meanwhile fails with ESRCH, which a stream would throw).
inline std::string procFile(pid_t pid, const char* name) {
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
inline std::vector<pid_t> childrenOf(pid_t parent) {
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
inline pid_t workerWithDocument(pid_t parent) {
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

inline bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

inline bool waitGone(pid_t pid, int timeoutMs) {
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

// A request sent on a thread of its own while the test watches the agent.
// The thread is joined before the test can return: when the test ends
// before it has waited for the answer (a failed ASSERT), the agent is
// killed first, which ends the request.
class RequestInBackground {
 public:
  RequestInBackground(AgentProcess& agent, std::function<HttpAnswer()> send)
      : agent_(agent), thread_([this, send = std::move(send)] { answer_ = send(); }) {}
  ~RequestInBackground() {
    if (!thread_.joinable()) return;
    agent_.signal(SIGKILL);
    thread_.join();
  }
  RequestInBackground(const RequestInBackground&) = delete;
  RequestInBackground& operator=(const RequestInBackground&) = delete;

  // Waits for the answer.
  const HttpAnswer& answer() {
    if (thread_.joinable()) thread_.join();
    return answer_;
  }

 private:
  AgentProcess& agent_;
  HttpAnswer answer_;
  std::thread thread_;
};

inline Headers pdfHeaders(const std::string& url) {
  return {{"Content-Type", "application/pdf"}, {"X-Source-URL", url}};
}

inline bool hasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace e2e
