// The auto-purge road of a running agent: a blocked page reached from
// e-mail, posted to /siem/event, is searched for in the mailbox through a
// local Graph and reported at the local webhook.
#include <gtest/gtest.h>

#include "mail_road.h"

namespace e2e {
namespace {

using Recorder = testsupport::RecordingServer;

TEST(AutoPurge, BlockedPageFromMailReachesTheWebhookAsAnAutoPurgeEvent) {
  // The sign-in host and Graph share the base the agent is given.
  Recorder microsoft({kMailTokenPath, kMailSearchPath});
  Recorder hook({"/hook"});
  microsoft.script(200, tokenJSON("siem-token"));
  microsoft.script(200, tokenJSON("graph-token"));
  microsoft.answer(
      200,
      R"({"value":[{"id":"m1","subject":"Your invoice","receivedDateTime":"2025-12-15T11:58:00Z",)"
      R"("internetMessageId":"<m1@evil.test>","from":{"emailAddress":{"address":"billing@evil.test"}},)"
      R"("toRecipients":[{"emailAddress":{"address":"ada@contoso.com"}}]}]})");
  hook.answer(200, "");

  RunningAgent agent;
  ASSERT_TRUE(startMailAgent(agent, microsoft, hook));

  auto answer = http(agent.port, "POST", "/siem/event", mailDetection("WARN"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\"status\":\"ok\"}\n");

  ASSERT_TRUE(waitFor([&] { return hook.count() >= 2; })) << hook.count();
  const std::string purge = hook.requests()[1].body;
  for (const char* part :
       {R"("event":"auto_purge")", R"("triggerLevel":"WARN")", R"("decision":"BLOCK")",
        R"("searchStrategy":"exact_unwrapped")", R"("senderType":"known_external")",
        R"("sender":"billing@evil.test")", R"("userPrincipalName":"ada@contoso.com")"}) {
    EXPECT_NE(purge.find(part), std::string::npos) << part << " in " << purge;
  }
  // The Graph requests carried the Graph token; no token reached the log.
  auto requests = microsoft.requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[2].authorization.value_or(""), "Bearer graph-token");
  for (const auto& line : agent.process->logLines()) {
    EXPECT_EQ(line.find("graph-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("siem-token"), std::string::npos) << line;
  }
  EXPECT_TRUE(agent.process->waitForLogLine("[autopurge] event delivered: auto_purge"));
  EXPECT_EQ(agent.stop(), 0);
}

}  // namespace
}  // namespace e2e
