// Runs the built agent in a scratch folder and talks to it over loopback.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/log_capture.h"
#include "support/test_support.h"

namespace e2e {

// A scratch folder with ProgramData/ and home/ in it; removed at the end.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string programData() const { return file("ProgramData"); }
  std::string logFile() const { return programData() + "/Pelagrin/agent.log"; }

 private:
  std::string path_;
};

// How long a wait for the agent lasts before the test gives up: a guard
// against a hang, not a claim on speed (an instrumented agent on a loaded
// machine is slow). Waits end as soon as what they wait for is there.
inline constexpr int kPatienceMs = 120'000;

// The agent reads these test-only settings: a document's time in its PDF
// pool, a worker's time to start and the OCR stage's budget, in
// milliseconds. Every agent a test starts gets kTestPDFLimitMs for each,
// long enough for any document of
// these tests and any start on a loaded machine, so that no answer depends
// on how fast the machine is; a test of the deadline sets its own through
// the environment.
inline constexpr const char* kTestPDFDeadlineEnv = "PELAGRIN_TEST_PDF_DEADLINE_MS";
inline constexpr const char* kTestPDFStartLimitEnv = "PELAGRIN_TEST_PDF_START_LIMIT_MS";
inline constexpr const char* kTestOCRTimeoutEnv = "PELAGRIN_TEST_OCR_TIMEOUT_MS";
inline constexpr int kTestPDFLimitMs = 60'000;

using testsupport::readFile;
using testsupport::setModTime;
using testsupport::writeFile;
// A loopback port that nothing listens on right now and that no other test
// running on this machine is given while this process lives.
int freePort();
// The folder the agent binary lies in (links resolved).
std::string agentDir();

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names as sent
  std::string body;
};

// One request on its own connection ("Connection: close").
HttpAnswer http(int port, const std::string& method, const std::string& path,
                const std::string& body = "");
// Parses a whole answer.
HttpAnswer parseAnswer(const std::string& raw);

using Headers = std::vector<std::pair<std::string, std::string>>;
// One request with more headers ("Connection: close"); a "Host" among them
// replaces the default one, a "Content-Length" the computed one.
HttpAnswer http(int port, const std::string& method, const std::string& path,
                const std::string& body, const Headers& headers);
// Sends `raw` as it is on one connection while reading the answer to its
// end, so that an answer that comes before the request is fully sent is
// not lost.
HttpAnswer rawHttp(int port, const std::string& raw);

// The agent as a child that is killed when the test process dies (also by
// SIGKILL); the destructor kills and reaps it when it still runs.
class AgentProcess {
 public:
  AgentProcess(const Scratch& scratch, std::vector<std::string> args,
               std::map<std::string, std::string> env = {});
  ~AgentProcess();  // kills the process when it still runs
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig);
  bool running();
  // Waits for the exit and returns the status (-1 on a time-out or a death
  // by signal).
  int waitExit(int timeoutMs = kPatienceMs);

  std::string stdoutText() const;
  std::string stderrText() const;
  // The log file's lines without their date and time.
  std::vector<std::string> logLines() const;
  // Waits until a log line equals `line` (true) or the time-out passes.
  bool waitForLogLine(const std::string& line, int timeoutMs = kPatienceMs) const;
  bool waitForLog(const std::function<bool(const std::vector<std::string>&)>& done,
                  int timeoutMs = kPatienceMs) const;

 private:
  const Scratch& scratch_;
  pid_t pid_ = -1;
  std::optional<int> exit_;
};

// The lines of `text` without the "YYYY/MM/DD HH:MM:SS " prefix; a line
// without a well-formed prefix is kept whole, marked with "NO PREFIX: ".
std::vector<std::string> stripPrefixes(const std::string& text);

}  // namespace e2e
