// Process entry, failing starts, the listener and the console shutdown.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "e2e_common.h"

namespace e2e {
namespace {

// Builds the exact help text the agent prints. The default paths of -model, -policy and
// -refdata-dir sit under agentDir(). Every rejected-flag case expects its own error line followed
// by this whole text.
std::string usage() {
  const std::string dir = agentDir();
  return std::string("Usage of ") + PELAGRIN_AGENT_BINARY +
         ":\n"
         "  -addr string\n"
         "    \taddress to listen on (default \"127.0.0.1:8787\")\n"
         "  -model string\n"
         "    \tpath to URL model file (default \"" +
         dir +
         "/model.bin\")\n"
         "  -pdf-memory-share int\n"
         "    \tpercent of the machine's memory (or of the agent's control-group limit) that the "
         "PDF workers may hold together (default 25)\n"
         "  -policy string\n"
         "    \tpath to policy config file (default \"" +
         dir +
         "/policy.json\")\n"
         "  -refdata-dir string\n"
         "    \tdirectory containing hot-reloadable PDF refdata files (default \"" +
         dir + "/refdata\")\n";
}

// Each case runs the agent with only help or bad flags, expecting status 0 for help and 2 for a
// rejected command line. It then compares what follows the dated warning line on standard error
// with the case's text.
TEST(Startup, UsageAndExitStatuses) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string stderrText;
  };
  const Case cases[] = {
      {"-h", {"-h"}, 0, usage()},
      {"--help", {"--help"}, 0, usage()},
      {"unknown option", {"-port", "1"}, 2, "flag provided but not defined: -port\n" + usage()},
      {"missing value", {"-policy"}, 2, "flag needs an argument: -policy\n" + usage()},
      {"bad syntax", {"---x"}, 2, "bad flag syntax: ---x\n" + usage()},
      {"share out of range",
       {"-pdf-memory-share", "0"},
       2,
       "invalid value \"0\" for flag -pdf-memory-share: not a percentage from 1 to 100\n" +
           usage()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    AgentProcess agent(s, c.args);
    EXPECT_EQ(agent.waitExit(), c.status);
    // First, before anything else, the warning that the OCR budget is
    // provisional, dated as every line of the log.
    const std::string err = agent.stderrText();
    // The first line must exist and run past the date prefix. "YYYY/MM/DD HH:MM:SS " is
    // 4+1+2+1+2+1+2+1+2+1+2+1 = 20 characters, so substr(20, eol - 20) is never empty.
    const size_t eol = err.find('\n');
    ASSERT_NE(eol, std::string::npos) << err;
    ASSERT_GT(eol, 20u) << err;
    EXPECT_TRUE(
        std::regex_match(err.substr(0, 20), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )")))
        << err;
    EXPECT_EQ(err.substr(20, eol - 20), kOCRBudgetWarning);
    // Everything after that first line must equal the case's text exactly, with nothing before or
    // after it.
    EXPECT_EQ(err.substr(eol + 1), c.stderrText);
    EXPECT_EQ(agent.stdoutText(), "");
    // The log is not opened before the command line is read.
    EXPECT_FALSE(std::filesystem::exists(s.programData() + "/Pelagrin"));
  }
}

TEST(Startup, MissingModelEndsTheStartWithStatusOne) {
  Scratch s;
  writeFile(s.file("policy.json"), kPolicy);
  const std::string model = s.file("missing.onnx");
  AgentProcess agent(
      s, {"-model", model, "-policy", s.file("policy.json"), "-addr", addrOf(freePort())});
  EXPECT_EQ(agent.waitExit(), 1);
  auto lines = agent.logLines();
  ASSERT_EQ(lines.size(), 2u) << agent.stderrText();
  EXPECT_EQ(lines[0], "[startup] logging to " + s.logFile());
  // The cause comes from the system, so only the prefix and a non-empty remainder are checked.
  const std::string prefix = "[startup] load model " + model + ": ";
  EXPECT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
  EXPECT_GT(lines[1].size(), prefix.size());
  // A console run copies every line to standard error, after the warning
  // written there before the log file is opened.
  lines.insert(lines.begin(), kOCRBudgetWarning);
  // Putting the warning first makes this one comparison cover standard error's whole sequence of
  // lines.
  EXPECT_EQ(stderrLogLines(agent), lines);
}

TEST(Startup, PolicyThatCannotBeLoadedEndsTheStartWithStatusOne) {
  struct Case {
    const char* name;
    // A case of " " still writes a file, because only an empty text means no file at all.
    std::string text;   // empty: no file
    std::string cause;  // empty: only a cause is checked for
  };
  const Case cases[] = {
      {"missing file", "", "open POLICY: no such file or directory"},
      {"integer with a fraction", R"({"ml": {"ml_boost_max": 30.0}})", ""},
      {"empty file", " ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    const std::string policy = s.file("policy.json");
    // The "missing file" case writes nothing, so the agent must report the open error.
    if (!c.text.empty()) writeFile(policy, c.text);
    AgentProcess agent(s, agentArgs(policy, freePort()));
    EXPECT_EQ(agent.waitExit(), 1);
    auto lines = agent.logLines();
    ASSERT_EQ(lines.size(), 2u) << agent.stderrText();
    EXPECT_EQ(lines[0], "[startup] logging to " + s.logFile());
    const std::string prefix = "[startup] load policy " + policy + ": ";
    if (!c.cause.empty()) {
      std::string cause = c.cause;
      // Puts the real path in place of the 6-letter "POLICY" marker, so the expected line matches
      // the path the agent names.
      cause.replace(cause.find("POLICY"), 6, policy);
      EXPECT_EQ(lines[1], prefix + cause);
    } else {
      EXPECT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
      EXPECT_GT(lines[1].size(), prefix.size());
    }
  }
}

// A listener that cannot bind leaves the agent up, serving nothing, until
// it is stopped.
TEST(Startup, ListenerThatCannotBindKeepsTheProcessUp) {
  Scratch s;
  writeFile(s.file("policy.json"), kPolicy);
  // With sin_port left at zero, the kernel picks a free loopback port. getsockname reads it back,
  // and keeping the socket listening makes the agent's bind on that port fail.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);

  AgentProcess agent(s, agentArgs(s.file("policy.json"), port));
  const std::string listening = "Pelagrin agent listening at " + addrOf(port) +
                                " (model=" + kModel + ", policy=" + s.file("policy.json") + ")";
  // Any "[server] " line means the listener's outcome has been logged, whatever that outcome was.
  ASSERT_TRUE(agent.waitForLog([](const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
      if (l.rfind("[server] ", 0) == 0) return true;
    }
    return false;
  })) << agent.stderrText();
  std::vector<std::string> want = {"[startup] logging to " + s.logFile()};
  for (const std::string& l : componentStartLines(s)) want.push_back(l);
  want.push_back(listening);
  auto lines = agent.logLines();
  // Exactly one line follows the expected ones: the listen error.
  ASSERT_EQ(lines.size(), want.size() + 1) << agent.stderrText();
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]);
  const std::string& listenError = lines[want.size()];
  EXPECT_EQ(listenError.rfind("[server] listen error: ", 0), 0u) << listenError;
  // "ddress" matches the message whether it begins with "A" or "a".
  EXPECT_NE(listenError.find("ddress already in use"), std::string::npos) << listenError;
  EXPECT_TRUE(agent.running());

  agent.signal(SIGTERM);
  EXPECT_EQ(agent.waitExit(), 0);
  lines = agent.logLines();
  // After SIGTERM exactly two lines are added, the signal line and then the completion line.
  ASSERT_EQ(lines.size(), want.size() + 3);
  EXPECT_EQ(lines[want.size() + 1], "[shutdown] signal received, shutting down");
  EXPECT_EQ(lines[want.size() + 2], "[shutdown] complete");
  ::close(holder);
}

// An interrupt while a request is running: the request completes, then the
// shutdown does.
TEST(Startup, InterruptDuringARequestLetsItFinish) {
  Scratch s;
  writeFile(s.file("policy.json"), kPolicy);
  const int port = freePort();
  AgentProcess agent(s, agentArgs(s.file("policy.json"), port));
  // Wait until the server answers at all.
  ASSERT_TRUE(waitListening(agent) && waitServing(port));

  // A raw socket lets the test choose when the body is sent.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string body = R"({"url":"https://example.org/slow"})";
  // The head ends with its blank line and no body, and Expect: 100-continue asks for an interim
  // answer before the body.
  const std::string head =
      "POST /score HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  // "100 Continue" comes when the handler starts reading the body: the
  // request is now running and waits for its body.
  std::string raw;
  char buf[4096];
  // Reads until the interim answer's header block ends; a closed connection fails the assertion.
  while (raw.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    raw.append(buf, static_cast<size_t>(n));
  }
  ASSERT_EQ(raw, "HTTP/1.1 100 Continue\r\n\r\n");

  // The signal lands while the handler waits for the body. The shutdown must have begun but not
  // completed, with the process still running.
  agent.signal(SIGINT);
  ASSERT_TRUE(agent.waitForLogLine("[shutdown] signal received, shutting down"));
  EXPECT_TRUE(agent.running());
  for (const auto& l : agent.logLines()) EXPECT_NE(l, "[shutdown] complete");

  ASSERT_EQ(::send(fd, body.data(), body.size(), MSG_NOSIGNAL), static_cast<ssize_t>(body.size()));
  raw.clear();
  // Reads until the server closes the connection or an error occurs. The whole answer then lies in
  // raw.
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  HttpAnswer answer = parseAnswer(raw);
  EXPECT_EQ(answer.status, 200) << raw;
  EXPECT_EQ(answer.body.rfind(R"({"url":"https://example.org/slow","p_phish":0.25,)", 0), 0u)
      << answer.body;

  EXPECT_EQ(agent.waitExit(), 0);
  auto lines = agent.logLines();
  // Returns the index of the first line the predicate accepts, or -1 if none does.
  auto find = [&](auto pred) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (pred(lines[i])) return static_cast<int>(i);
    }
    return -1;
  };
  const int signalled =
      find([](const std::string& l) { return l == "[shutdown] signal received, shutting down"; });
  const int scored = find(
      [](const std::string& l) { return l.find("https://example.org/slow") != std::string::npos; });
  ASSERT_GE(signalled, 0);
  // The request's log line comes after the signal line, so the request was served after the
  // shutdown had begun.
  EXPECT_GT(scored, signalled);
  EXPECT_EQ(lines.back(), "[shutdown] complete");
}

}  // namespace
}  // namespace e2e
