// What the end-to-end tests share: the fixtures and the usual start.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.h"

namespace e2e {

inline const std::string kModel = PELAGRIN_TESTDATA_DIR "/urlmodel/constant.onnx";

// The policy of testdata/policy/agent.json: the classifier on (boost 40; the
// fixture model answers 0.25), thresholds 70 and 40, example.com on the
// allowlist, "js" paths penalised by 20 on throwaway hosts.
inline const std::string kPolicy = readFile(PELAGRIN_TESTDATA_DIR "/policy/agent.json");

inline std::string addrOf(int port) { return "127.0.0.1:" + std::to_string(port); }

inline std::vector<std::string> agentArgs(const std::string& policy, int port) {
  return {"-model", kModel, "-policy", policy, "-addr", addrOf(port)};
}

// The lines that a start with the fixture policy (the monitor disabled) and
// an empty home folder logs after "[startup] logging to" and before the
// listening line: the monitor, the enterprise side's identity, retry queue
// and routes, and the PDF reference data with its built-in tables. The identity lines carry the
// device ID that the start wrote to the home folder, the user and the host.
inline std::vector<std::string> componentStartLines(const Scratch& s) {
  const std::string deviceID = readFile(s.file("home") + "/.pelagrin/device_id");
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const passwd* pw = ::getpwuid(::getuid());
  const std::string user = pw != nullptr ? pw->pw_name : "";
  return {
      "[infostealer] disabled by policy; monitor not started",
      "[identity] generated new device ID: " + deviceID,
      "[identity] dsregcmd failed (device may not be Entra joined): exec: \"dsregcmd\": cannot "
      "be started: no system folder is set",
      "[identity] name=\"" + user + "\" computer=" + host + " deviceId=" + deviceID.substr(0, 8) +
          "\u2026 entra= joinType=",
      "[identity] identity refresher started (interval=120s)",
      "[siem][queue] retry flusher started (base=30s, max=5m0s, maxAge=24h0m0s, capacity=500)",
      "[enterprise] endpoints registered: /health, /agent/identity, /siem/config, /siem/test, "
      "/siem/event, /config/webmail",
      "[refdata] loaded ABA registry: 10 entries",
      "[refdata] loaded 17 bootstrap vendor entries",
      "[pdf] reference data loaded from " + agentDir() +
          "/refdata (kit hashes + fraud accounts + vendor map)",
  };
}

// Waits for the listening line, after which the agent catches its stop
// signals (a signal before it ends the process the default way).
inline bool waitListening(const AgentProcess& agent) {
  return agent.waitForLog([](const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
      if (l.rfind("Pelagrin agent listening at ", 0) == 0) return true;
    }
    return false;
  });
}

// The first line of every start, written to standard error before the log
// file is opened.
inline const std::string kOCRBudgetWarning =
    "[pdf_ocr] WARNING: ocrTimeout=6s is a PROVISIONAL placeholder, NOT measured on this host. "
    "OCR is running with an unmeasured budget. Measure real Tesseract runtime (see "
    "stageDone(\"ocr\") logs), set ocrTimeout deliberately, then flip "
    "ocrTimeoutProvisional=false. TODO(measure).";

// Standard error without the lines the sanitizers add at exit.
inline std::vector<std::string> stderrLogLines(const AgentProcess& agent) {
  std::vector<std::string> out;
  for (const auto& l : stripPrefixes(agent.stderrText())) {
    if (l.rfind("NO PREFIX: ", 0) != 0) out.push_back(l);
  }
  return out;
}

// Waits until `done` holds (true) or the time-out passes.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = kPatienceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Waits until "/healthz" answers (true) or the time-out passes.
inline bool waitServing(int port, int timeoutMs = kPatienceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (http(port, "GET", "/healthz").status != 200) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The log lines after the first `from` once `done` holds for them; what
// there is when the time-out passes first.
inline std::vector<std::string> logLinesAfter(
    const AgentProcess& agent, size_t from,
    const std::function<bool(const std::vector<std::string>&)>& done, int timeoutMs = kPatienceMs) {
  std::vector<std::string> out;
  agent.waitForLog(
      [&](const std::vector<std::string>& lines) {
        out.assign(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                   lines.end());
        return done(out);
      },
      timeoutMs);
  return out;
}

// Whether a line starts with `prefix`.
inline std::function<bool(const std::vector<std::string>&)> hasLineStarting(std::string prefix) {
  return [prefix](const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
}

// The time taken that a verdict reports; -1 when it has none.
inline int64_t tookMs(const std::string& body) {
  std::smatch m;
  if (!std::regex_search(body, m, std::regex(R"("took_ms":(\d+))"))) return -1;
  return std::stoll(m[1].str());
}

// A verdict with its time taken set to 0 (it varies with the machine).
inline std::string maskTookMs(const std::string& body) {
  return std::regex_replace(body, std::regex(R"("took_ms":\d+)"), "\"took_ms\":0");
}

// An agent for a whole test suite, in a scratch folder of its own with the
// fixture policy in "policy.json": start it with the environment it needs
// (values may name files of `scratch`); stopped with SIGTERM at the end.
struct RunningAgent {
  Scratch scratch;
  std::string policy = scratch.file("policy.json");
  int port = freePort();
  std::unique_ptr<AgentProcess> process;

  explicit RunningAgent(const std::string& policyText = kPolicy) { writeFile(policy, policyText); }
  ~RunningAgent() { stop(); }
  // Starts the agent, with `extraArgs` after the usual ones, and waits until
  // it serves; false when it does not.
  bool start(const std::map<std::string, std::string>& env = {},
             const std::vector<std::string>& extraArgs = {}) {
    std::vector<std::string> args = agentArgs(policy, port);
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    process = std::make_unique<AgentProcess>(scratch, args, env);
    return waitListening(*process) && waitServing(port);
  }
  // Stops it; its exit status (-1 when it was not running).
  int stop() {
    if (!process) return -1;
    process->signal(SIGTERM);
    const int status = process->waitExit();
    process.reset();
    return status;
  }
  std::string home() const { return scratch.file("home"); }
  std::string configDir() const { return home() + "/.pelagrin"; }
};

// Posts `body` to `path` of a running agent; the answer and the log lines
// it wrote, up to the one for which `done` holds.
inline std::pair<HttpAnswer, std::vector<std::string>> postLogged(
    const RunningAgent& agent, const std::string& path, const std::string& body,
    const std::function<bool(const std::vector<std::string>&)>& done) {
  const size_t mark = agent.process->logLines().size();
  HttpAnswer a = http(agent.port, "POST", path, body);
  return {a, logLinesAfter(*agent.process, mark, done)};
}

// A test suite whose tests share one agent, started before the first test
// and stopped after the last. Its policy is the fixture policy, or what the
// suite's own public static suitePolicy() returns.
template <class Suite>
class SharedAgentSuite : public ::testing::Test {
 protected:
  static std::string suitePolicy() { return kPolicy; }
  static void SetUpTestSuite() {
    agent_ = new RunningAgent(Suite::suitePolicy());
    ASSERT_TRUE(agent_->start()) << agent_->process->stderrText();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(agent_->stop(), 0);
    delete agent_;
    agent_ = nullptr;
  }
  static int port() { return agent_->port; }
  static inline RunningAgent* agent_ = nullptr;
};

}  // namespace e2e
