/*
 * Tests sendToSIEM and forwardToSIEM against the fixture's test server: how a body is wrapped
 * before posting, which statuses count as delivered, the checks that fail a send before any
 * request, and how static and OAuth2 credentials are attached. forwardToSIEM enriches a single
 * event object before sending, while sendToSIEM posts the body wrapped but otherwise unchanged.
 * The last test shows a chain of redirects that ends at the agent's own listen address being
 * refused.
 */
#include "enterprise/siem/delivery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "enterprise/siem/siem_test_util.h"
#include "net/http/server.h"

namespace enterprise {
namespace {

using siemtest::kNow;
using siemtest::SIEMEventsTest;
using siemtest::tokenJSON;

// A body is trimmed and, unless it is already an array, put inside one: a lone object or null
// becomes a one-element array, an array goes as it is, and whitespace alone is posted empty.
TEST_F(SIEMEventsTest, SendWrapsOneEventInAnArray) {
  cx_.siem.set(hookConfig());
  server_.answer(204, "");
  struct Case {
    const char* body;
    const char* sent;
  };
  const Case cases[] = {
      {"  {\"a\":1}\n", "[{\"a\":1}]"},
      {"[{\"a\":1},{\"b\":2}]", "[{\"a\":1},{\"b\":2}]"},
      {" \t", ""},
      {"null", "[null]"},
  };
  for (const auto& c : cases) {
    SIEMSendResult r = sendToSIEM(cx_, c.body, {});
    EXPECT_TRUE(r.error.ok()) << c.body;
    EXPECT_EQ(r.status, 204);
  }
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), std::size(cases));
  for (size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].body, cases[i].sent);
    EXPECT_EQ(reqs[i].method, "POST");
    EXPECT_EQ(reqs[i].contentType, "application/json");
    // With no credentials configured, no Authorization header is sent.
    EXPECT_EQ(reqs[i].authorization, std::nullopt);
  }
}

// Any 2xx status counts as delivered; every other status, 302 included, is an error carrying the
// status and the answer. The answer is cut to its first 1024 characters both in the result and in
// the error, so the 2000-character answer shows only 1024.
TEST_F(SIEMEventsTest, DeliveryStatuses) {
  cx_.siem.set(hookConfig());
  const std::string long2k(2000, 'x');
  struct Case {
    int status;
    std::string answer;
    std::string error;  // empty: delivered
  };
  const Case cases[] = {
      {200, "ok", ""},
      {299, "", ""},
      {400, "bad event", "SIEM returned 400: bad event"},
      {500, long2k, "SIEM returned 500: " + long2k.substr(0, 1024)},
      {302, "", "SIEM returned 302: "},
  };
  for (const auto& c : cases) {
    server_.script(c.status, c.answer);
    SIEMSendResult r = sendToSIEM(cx_, "{}", {});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.response, c.answer.substr(0, 1024));
    EXPECT_EQ(r.error.ok() ? "" : r.error.error().message(), c.error) << c.status;
  }
}

// Each of these fails before a request reaches the test server: no URL, a URL that does not parse,
// a credential over plain http (static header or OAuth2 alike), and a refused connection to port
// 1. The status stays 0, and for the last case only the start of the message is fixed, since the
// rest is the system's text.
TEST_F(SIEMEventsTest, SendErrorsInOrder) {
  struct Case {
    const char* name;
    SIEMConfig cfg;
    std::string error;
    bool prefixOnly;
  };
  SIEMConfig bad;
  bad.WebhookURL = "http://[::1/hook";
  SIEMConfig plain;
  plain.WebhookURL = "http://siem.example.com/hook";
  plain.AuthHeader = "Splunk abc";
  SIEMConfig plainOAuth = oauthConfig();
  plainOAuth.WebhookURL = "http://siem.example.com/hook";
  SIEMConfig down;
  down.WebhookURL = "http://127.0.0.1:1/hook";
  const Case cases[] = {
      {"no webhook", SIEMConfig{}, "no SIEM webhook URL configured", false},
      {"bad URL", bad, "failed to create request: parse \"http://[::1/hook\": missing ']' in host",
       false},
      {"static header over http", plain, "refusing to send credentials over plain http", false},
      {"token over http", plainOAuth, "refusing to send credentials over plain http", false},
      {"unreachable", down, "SIEM request failed: Post \"http://127.0.0.1:1/hook\": ", true},
  };
  for (const auto& c : cases) {
    cx_.siem.set(c.cfg);
    SIEMSendResult r = sendToSIEM(cx_, "{}", {});
    ASSERT_FALSE(r.error.ok()) << c.name;
    const std::string& got = r.error.error().message();
    EXPECT_EQ(c.prefixOnly ? got.substr(0, c.error.size()) : got, c.error) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
  // The OAuth2 case over http is refused before any token request, so the server saw nothing at
  // all.
  EXPECT_EQ(server_.count(), 0u);  // no token was asked for either
}

// The static header is sent verbatim; the OAuth2 config first fetches a token from the tenant's
// token path, then posts with it as a Bearer value, so three requests reach the server in all.
TEST_F(SIEMEventsTest, CredentialsOnEachDelivery) {
  SIEMConfig c = hookConfig();
  c.AuthHeader = "Splunk abc";
  cx_.siem.set(c);
  ASSERT_TRUE(sendToSIEM(cx_, "{}", {}).error.ok());
  cx_.siem.set(oauthConfig());
  server_.script(200, tokenJSON("tok-9", 3600));
  ASSERT_TRUE(sendToSIEM(cx_, "{}", {}).error.ok());
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].authorization, "Splunk abc");
  EXPECT_EQ(reqs[1].path, "/tenant-a/oauth2/v2.0/token");
  EXPECT_EQ(reqs[2].authorization, "Bearer tok-9");
}

// A 401 from the token endpoint fails the delivery with the scope named in the message, and the
// webhook is never posted: the single request is the token request.
TEST_F(SIEMEventsTest, TokenFailureFailsTheDelivery) {
  cx_.siem.set(oauthConfig());
  server_.script(401, "nope");
  SIEMSendResult r = sendToSIEM(cx_, "{}", {});
  ASSERT_FALSE(r.error.ok());
  EXPECT_EQ(r.error.error().message(),
            "auth failed: OAuth2 token refresh failed (scope=https://monitor.azure.com//.default): "
            "token endpoint returned 401: nope");
  EXPECT_EQ(server_.count(), 1u);
}

// Without a URL, forwarding fails as a send does. An object gets TimeGenerated from the clock, the
// identity fields and its type moved to eventType, with the keys in sorted order; an array is not
// enriched and is posted as given.
TEST_F(SIEMEventsTest, ForwardEnrichesOrSendsAsPosted) {
  EXPECT_EQ(forwardToSIEM(cx_, "{}", {}).error.error().message(), "no SIEM webhook URL configured");
  cx_.siem.set(hookConfig());
  ASSERT_TRUE(forwardToSIEM(cx_, R"({"type":"connection_test"})", {}).error.ok());
  ASSERT_TRUE(forwardToSIEM(cx_, "[1, 2]", {}).error.ok());
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body,
            R"([{"TimeGenerated":")" + kNow + R"(",)" + idTail() +
                R"(,"eventType":"connection_test","identityResolutionPath":"dsregcmd_upn",)"
                R"("reporter":{"displayName":"Ada Lovelace"},)"
                R"("userPrincipalName":"ada@contoso.com"}])");
  EXPECT_EQ(reqs[1].body, "[1, 2]");
}

// A webhook on another port whose answer sends the post on to the agent's
// own "/siem/event" (a second hop after the first's): the post ends there,
// failed, and the agent never sees it.
TEST_F(SIEMEventsTest, ARedirectToThisAgentFailsTheSend) {
  std::atomic<int> agentHits{0};
  auto agentRoutes = std::make_shared<net::Router>();
  agentRoutes->handle("/siem/event", [&](net::Request&, net::Response& w) {
    ++agentHits;
    w.write("{}");
  });
  enttest::TestServer agent(agentRoutes);
  ASSERT_TRUE(agent.started());
  // The context below takes this address as listenAddress, so the final redirect target is the
  // agent itself.
  const std::string agentAt = agent.address();
  const std::string agentPort = agentAt.substr(agentAt.rfind(':') + 1);

  std::atomic<int> hops{0};
  auto hookRoutes = std::make_shared<net::Router>();
  hookRoutes->handle("/hook", [&](net::Request& r, net::Response& w) {
    ++hops;
    (void)r.readBody();
    w.setHeader("Location", "/again");
    w.setStatus(307);
  });
  hookRoutes->handle("/again", [&](net::Request& r, net::Response& w) {
    ++hops;
    (void)r.readBody();
    // The second redirect names the agent's host in a numeric spelling with its port; the expected
    // error shows that host in dotted form.
    w.setHeader("Location", "http://0x7f000001:" + agentPort + "/siem/event");
    w.setStatus(307);
  });
  enttest::TestServer hook(hookRoutes);
  ASSERT_TRUE(hook.started());

  Options o = options();
  o.listenAddress = agentAt;
  Context cx(env_, o, pol_);
  cx.identity.set(identity());
  SIEMConfig c;
  c.WebhookURL = "http://" + hook.address() + "/hook";
  cx.siem.set(c);
  // Both hops on the webhook server run, the third request is refused before it reaches the agent,
  // and the failure carries status 0.
  SIEMSendResult r = sendToSIEM(cx, "{}", {});
  ASSERT_FALSE(r.error.ok());
  EXPECT_EQ(r.error.error().message(), "SIEM request failed: Post \"http://127.0.0.1:" + agentPort +
                                           "/siem/event\": redirect to this agent refused");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(hops.load(), 2);
  EXPECT_EQ(agentHits.load(), 0);
}

}  // namespace
}  // namespace enterprise
