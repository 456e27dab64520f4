// The agent as it ships: started without -model or -policy, it reads the
// model and the policy that the build copies beside it (model/model.bin,
// config/policy.json, written from config/weights.txt). A finding that is
// critical alone blocks, one that is high alone warns, and a real manual
// passes.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e_common.h"
#include "shipped_findings.h"

namespace e2e {
namespace {

TEST(ShippedPolicy, FindingsByConfidence) {
  // The copy beside the agent is the one in config/ (the build copies it at
  // every link, and an edit of it links again).
  ASSERT_EQ(readFile(agentDir() + "/policy.json"),
            readFile(PELAGRIN_SOURCE_DIR "/config/policy.json"));

  Scratch s;
  const int port = freePort();
  AgentProcess agent(s, {"-addr", addrOf(port)});
  ASSERT_TRUE(waitListening(agent) && waitServing(port)) << agent.stderrText();

  std::string page = R"({"url":")" + std::string(kOrdinaryPageURL) + R"(","signals":)";
  page += kTechSupportSignals;
  page += "}";
  const Headers pdf = {{"Content-Type", "application/pdf"}};
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    Headers headers;
    const char* decision;
    const char* tag;  // the finding it carries
  };
  const Case cases[] = {
      {"an XFA form that runs a shell command: critical", "/score-pdf", xfaShellDocument(), pdf,
       "BLOCK", kXfaShellTag},
      {"a tech-support scam page of high confidence", "/score", page, {}, "WARN", kTechSupportTag},
      {"a manual that links its source archive", "/score-pdf", readFile(kManualFile), pdf, "ALLOW",
       kArchiveLinkTag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpAnswer a = http(port, "POST", c.path, c.body, c.headers);
    ASSERT_EQ(a.status, 200) << a.body;
    const Verdict v = verdictOf(a.body);
    EXPECT_EQ(v.decision, c.decision) << a.body;
    EXPECT_TRUE(v.has(c.tag)) << a.body;
  }

  agent.signal(SIGTERM);
  EXPECT_EQ(agent.waitExit(), 0);
}

}  // namespace
}  // namespace e2e
