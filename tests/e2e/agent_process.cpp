#include "agent_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "support/sanitizer_reports.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

Scratch::Scratch() {
  char tmpl[] = "/tmp/pelagrin-e2e-XXXXXX";
  path_ = ::mkdtemp(tmpl);
  fs::create_directory(programData());
  fs::create_directory(file("home"));
}

Scratch::~Scratch() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

// A sanitizer's report in a build that has one: the agent writes it to its
// standard error, and so do its PDF workers (whose sandbox opens no file
// for writing), which the agent relays into its log.
void reportsOnStandardError(std::map<std::string, std::string>& vars) {
  for (const char* name : testsupport::kSanitizerOptionVars) {
    auto it = vars.find(name);
    if (it != vars.end()) it->second = testsupport::reportsOnStandardError(it->second);
  }
}

// The lines of `lines` from the first of a sanitizer's report on (at most
// 300 of them).
std::vector<std::string> sanitizerLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  bool inReport = false;
  for (const std::string& l : lines) {
    for (const char* mark : {"ThreadSanitizer:", "AddressSanitizer:", "LeakSanitizer:",
                             "UndefinedBehaviorSanitizer:"}) {
      if (l.find(mark) != std::string::npos) inReport = true;
    }
    if (inReport) out.push_back(l);
    if (out.size() == 300) break;
  }
  return out;
}

// Whether a listener could bind 127.0.0.1:`port` now.
bool canListenOn(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// The ports come from below the machine's range of ephemeral ports, so that
// no connection takes one as its own port before the agent listens on it
// (a port that the kernel hands out for port 0 can go to a connection or to
// another test at the same moment). Each is held by a lock file for the life
// of this process, so that tests running at once, in one build or several,
// never pick the same port.
int freePort() {
  constexpr int kFirst = 20000, kCount = 10000;
  static std::mutex mu;
  std::lock_guard lock(mu);
  const std::string dir = (fs::temp_directory_path() / "pelagrin-e2e-ports").string();
  std::error_code ec;
  fs::create_directories(dir, ec);
  ::chmod(dir.c_str(), 01777);
  static const int start = static_cast<int>(std::random_device{}() % kCount);
  static int next = 0;
  for (int tried = 0; tried < kCount; ++tried) {
    const int port = kFirst + (start + next++) % kCount;
    const std::string file = dir + "/" + std::to_string(port);
    // Never closed: the lock lasts as long as this process.
    int held = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (held < 0) continue;
    if (::flock(held, LOCK_EX | LOCK_NB) != 0 || !canListenOn(port)) {
      ::close(held);
      continue;
    }
    return port;
  }
  return 0;
}

std::string agentDir() {
  char resolved[PATH_MAX];
  if (::realpath(PELAGRIN_AGENT_BINARY, resolved) == nullptr) return "";
  return fs::path(resolved).parent_path().string();
}

HttpAnswer parseAnswer(const std::string& raw) {
  HttpAnswer a;
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  std::istringstream head(raw.substr(0, end));
  std::string line;
  std::getline(head, line);
  if (line.size() >= 12) a.status = std::atoi(line.substr(9, 3).c_str());
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    a.headers[line.substr(0, colon)] = value;
  }
  a.body = raw.substr(end + 4);
  return a;
}

HttpAnswer http(int port, const std::string& method, const std::string& path,
                const std::string& body) {
  return http(port, method, path, body, Headers{});
}

HttpAnswer http(int port, const std::string& method, const std::string& path,
                const std::string& body, const Headers& headers) {
  bool host = false;
  bool length = false;
  for (const auto& [name, value] : headers) {
    host = host || strcasecmp(name.c_str(), "Host") == 0;
    length = length || strcasecmp(name.c_str(), "Content-Length") == 0;
  }
  std::string req = method + " " + path + " HTTP/1.1\r\n";
  if (!host) req += "Host: 127.0.0.1\r\n";
  req += "Connection: close\r\n";
  for (const auto& [name, value] : headers) req += name + ": " + value + "\r\n";
  if (!length) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return rawHttp(port, req + "\r\n" + body);
}

HttpAnswer rawHttp(int port, const std::string& raw) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return {};
  }
  std::thread sender([&] {
    size_t off = 0;
    while (off < raw.size()) {
      ssize_t n = ::send(fd, raw.data() + off, raw.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  });
  std::string answer;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  // The answer is complete: a sender still blocked on a full buffer is
  // released by shutting the socket down.
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  return parseAnswer(answer);
}

AgentProcess::AgentProcess(const Scratch& scratch, std::vector<std::string> args,
                           std::map<std::string, std::string> env)
    : scratch_(scratch) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  vars.erase("TESSDATA_PREFIX");
  vars["ProgramData"] = scratch.programData();
  vars["HOME"] = scratch.file("home");
  vars[kTestPDFDeadlineEnv] = std::to_string(kTestPDFLimitMs);
  vars[kTestPDFStartLimitEnv] = std::to_string(kTestPDFLimitMs);
  vars[kTestOCRTimeoutEnv] = std::to_string(kTestPDFLimitMs);
  for (const auto& [k, v] : env) vars[k] = v;
  reportsOnStandardError(vars);
  std::vector<std::string> envText;
  for (const auto& [k, v] : vars) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);

  args.insert(args.begin(), PELAGRIN_AGENT_BINARY);
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::string out = scratch.file("stdout.txt");
  const std::string err = scratch.file("stderr.txt");
  // Forked by hand rather than with posix_spawn, so that the child asks to
  // be killed when this process dies: a test binary that fails, is killed
  // or times out leaves no agent behind (the agent's PDF workers end with
  // it). Between fork and exec the child makes system calls only.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) {
      ::_exit(127);
    }
    // dup2 onto the same number (this process started without one of them)
    // keeps close-on-exec.
    for (int fd = 0; fd <= 2; ++fd) ::fcntl(fd, F_SETFD, 0);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &dfl, nullptr);
    ::sigaction(SIGTERM, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(PELAGRIN_AGENT_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid_ < 0) pid_ = -1;
}

AgentProcess::~AgentProcess() {
  // A sanitizer's report from the agent or one of its workers fails the
  // test, which shows it.
  for (const std::vector<std::string>& report :
       {sanitizerLines(stripPrefixes(stderrText())), sanitizerLines(logLines())}) {
    if (report.empty()) continue;
    std::string text;
    for (const std::string& l : report) text += l + "\n";
    ADD_FAILURE() << "a sanitizer report from the agent or its PDF workers:\n" << text;
    break;
  }
  // What the agent logged, for the failure's report.
  if (::testing::Test::HasFailure()) {
    const std::vector<std::string> lines = logLines();
    const size_t from = lines.size() > 80 ? lines.size() - 80 : 0;
    std::fprintf(stderr, "--- the last %zu lines of %s\n", lines.size() - from,
                 scratch_.logFile().c_str());
    for (size_t i = from; i < lines.size(); ++i) std::fprintf(stderr, "%s\n", lines[i].c_str());
    std::fprintf(stderr, "---\n");
  }
  if (pid_ > 0 && !exit_) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
}

void AgentProcess::signal(int sig) {
  if (pid_ > 0 && !exit_) ::kill(pid_, sig);
}

bool AgentProcess::running() {
  if (pid_ <= 0 || exit_) return false;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == 0) return true;
  exit_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return false;
}

int AgentProcess::waitExit(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_.value_or(-1);
}

std::string AgentProcess::stdoutText() const { return readFile(scratch_.file("stdout.txt")); }
std::string AgentProcess::stderrText() const { return readFile(scratch_.file("stderr.txt")); }

std::vector<std::string> stripPrefixes(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (testsupport::hasLogStamp(line)) {
      out.push_back(line.substr(testsupport::kLogStampSize));
    } else {
      out.push_back("NO PREFIX: " + line);
    }
  }
  return out;
}

std::vector<std::string> AgentProcess::logLines() const {
  return stripPrefixes(readFile(scratch_.logFile()));
}

bool AgentProcess::waitForLog(const std::function<bool(const std::vector<std::string>&)>& done,
                              int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done(logLines())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool AgentProcess::waitForLogLine(const std::string& line, int timeoutMs) const {
  return waitForLog(
      [&](const std::vector<std::string>& lines) {
        for (const auto& l : lines) {
          if (l == line) return true;
        }
        return false;
      },
      timeoutMs);
}

}  // namespace e2e
