// What the end-to-end tests share: the fixtures and the usual start.
#pragma once

#include <string>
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

// The lines of a start up to the listening line, for a build in which the
// monitor, the enterprise side and the reference data may be absent: those
// warnings are dropped.
inline std::vector<std::string> withoutComponentWarnings(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.rfind("WARNING: info-stealer monitor not started: ", 0) == 0 ||
        l.rfind("WARNING: enterprise endpoints not available: ", 0) == 0 ||
        l.rfind("WARNING: PDF refdata init failed: ", 0) == 0 ||
        l.rfind("[enterprise] ", 0) == 0 || l.rfind("[refdata] ", 0) == 0 ||
        l.rfind("[identity] ", 0) == 0 || l.rfind("[infostealer] ", 0) == 0 ||
        l.rfind("[siem]", 0) == 0) {
      continue;
    }
    out.push_back(l);
  }
  return out;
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

// Standard error without the lines the sanitizers add at exit.
inline std::vector<std::string> stderrLogLines(const AgentProcess& agent) {
  std::vector<std::string> out;
  for (const auto& l : stripPrefixes(agent.stderrText())) {
    if (l.rfind("NO PREFIX: ", 0) != 0) out.push_back(l);
  }
  return out;
}

}  // namespace e2e
