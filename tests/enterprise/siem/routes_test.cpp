/*
 * Tests the HTTP handlers for SIEM settings, test delivery and event forwarding through a real
 * router and test server. SIEMRoutesTest builds SIEMRoutes over a Context and SIEMQueue. It
 * records detection-callback bodies under a mutex and counts reset callbacks. serveWith swaps in a
 * private side built from altered Options, with cx_'s identity and SIEM settings copied in. Tests
 * drive requests through call, then inspect the fake SIEM server_, the queue directory, the log
 * and the stored settings. agent_ is always reset before the context it serves is replaced or
 * destroyed.
 */
#include "enterprise/siem/routes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/format.h"
#include "enterprise/options.h"
#include "enterprise/siem/delivery.h"
#include "enterprise/siem/events.h"
#include "enterprise/siem/filter.h"
#include "enterprise/siem/siem_test_util.h"

namespace enterprise {
namespace {

using siemtest::SIEMTest;
using siemtest::tokenJSON;

class SIEMRoutesTest : public SIEMTest {
 protected:
  void SetUp() override {
    // The base setup must run first because serve needs cx_ and siemQueue_.
    SIEMTest::SetUp();
    serve(cx_, siemQueue_);
  }
  void TearDown() override {
    // The server stops before own_ goes away, so no handler can still be using a destroyed side's
    // context or queue.
    agent_.reset();
    own_.reset();
    SIEMTest::TearDown();
  }
  // Serves the routes over `cx` and `queue`.
  void serve(Context& cx, SIEMQueue& queue) {
    // The old server stops before the queue is initialised and before the context behind its
    // routes can change.
    agent_.reset();
    ASSERT_TRUE(queue.init().ok());
    const SIEMRoutes routes{cx, queue,
                            [this](std::string body) {
                              // Detections can arrive on the server's threads, so the list is
                              // guarded by mu_ and read through detections().
                              std::lock_guard l(mu_);
                              detections_.push_back(std::move(body));
                            },
                            [this] { ++resets_; }};
    auto router = std::make_shared<net::Router>();
    router->handle("/siem/config", cx.stops.trackedRoute(routes.configHandler()));
    router->handle("/siem/test", cx.stops.trackedRoute(routes.testHandler()));
    router->handle("/siem/event", cx.stops.trackedRoute(routes.eventHandler()));
    agent_ = std::make_unique<enttest::TestServer>(router);
    ASSERT_TRUE(agent_->started());
  }
  // A context of their own with `o` and its queue, cx_'s identity and
  // settings copied in.
  struct side {
    side(const platform::Env& env, const Options& o, const records::policyHolder& pol)
        : cx(env, o, pol), queue(cx) {}
    Context cx;
    SIEMQueue queue;
  };
  // Serves the routes over a side of their own with `o`; its context.
  side& serveWith(const Options& o) {
    // The running routes may still refer to the previous side, which the next line destroys.
    agent_.reset();
    own_ = std::make_unique<side>(env_, o, pol_);
    // The copied settings let refusal tests check that the stored webhook stays server_.hook().
    own_->cx.identity.set(getIdentity(cx_));
    own_->cx.siem.set(getSIEMConfig(cx_));
    serve(own_->cx, own_->queue);
    return *own_;
  }
  net::ClientResponse call(const std::string& method, const std::string& path,
                           const std::string& body = {}) {
    return agent_->send(method, path, body);
  }
  std::vector<std::string> detections() {
    std::lock_guard l(mu_);
    return detections_;
  }
  std::vector<std::string> queued() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(queue()))
      out.push_back(e.path().string());
    // Sorting makes the listing order stable across runs.
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string ctype(const net::ClientResponse& r) {
    // A missing header reads as an empty string, so the comparison fails instead of throwing.
    return r.header("Content-Type").value_or("");
  }

  std::unique_ptr<side> own_;
  std::unique_ptr<enttest::TestServer> agent_;
  std::mutex mu_;
  std::vector<std::string> detections_;
  int resets_ = 0;
};

TEST_F(SIEMRoutesTest, MethodsAreExact) {
  struct Case {
    const char* method;
    const char* path;
    const char* text;
  };
  // Method names are matched exactly, so "post" is refused like PUT. Each route names its own
  // allowed methods in the 405 text.
  const Case cases[] = {
      {"PUT", "/siem/config", "GET or POST only\n"}, {"post", "/siem/config", "GET or POST only\n"},
      {"GET", "/siem/test", "POST only\n"},          {"GET", "/siem/event", "POST only\n"},
      {"OPTIONS", "/siem/event", "POST only\n"},
  };
  for (const auto& c : cases) {
    auto r = call(c.method, c.path);
    EXPECT_EQ(r.status, 405) << c.method << " " << c.path;
    EXPECT_EQ(r.body, c.text);
    EXPECT_EQ(ctype(r), "text/plain; charset=utf-8");
  }
}

TEST_F(SIEMRoutesTest, ConfigAnswerNamesNoSecret) {
  auto r = call("GET", "/siem/config");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(ctype(r), "application/json");
  // With nothing set, the URL is empty, authMode is "none" and events is null.
  EXPECT_EQ(r.body, R"({"webhookUrl":"","hasAuth":false,"authMode":"none","events":null})"
                    "\n");
  SIEMConfig c = oauthConfig();
  c.WebhookURL = "https://siem.example.com/hook?a=<b>";
  c.AuthHeader = "Splunk abc";
  c.Events = std::vector<std::string>{"block", "warn"};
  cx_.siem.set(c);
  r = call("GET", "/siem/config");
  EXPECT_EQ(r.body,
            R"({"webhookUrl":"https://siem.example.com/hook?a=\u003cb\u003e","hasAuth":true,)"
            R"("authMode":"oauth2","events":["block","warn"]})"
            "\n");
}

TEST_F(SIEMRoutesTest, ConfigPostStoresAndAnswersOk) {
  cx_.siem.set(oauthConfig());
  server_.answer(200, tokenJSON("tok", 3600));
  // A token is fetched first so one is cached; the delivery at the end then shows the save cleared
  // that cache.
  ASSERT_TRUE(getTokenForScope(cx_, "", {}).ok());

  // Text after the JSON object is still accepted, so only the first JSON value is read. The
  // protected-secret field does not replace the stored OAuth2 secret.
  auto r = call(
      "POST", "/siem/config",
      R"({"webhookUrl":")" + server_.hook() +
          R"(","authHeader":"Splunk abc","events":["block","warn"],"oauth2ClientSecretProtected":"x"} trailing)");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"status\":\"ok\"}\n");
  EXPECT_EQ(resets_, 1);
  EXPECT_TRUE(log_.has("[siem] config saved: url=" + server_.hook() +
                       " events=[block warn] authMode=oauth2"));
  SIEMConfig c = getSIEMConfig(cx_);
  EXPECT_EQ(c.AuthHeader, "Splunk abc");
  EXPECT_EQ(c.OAuth2ClientSecret, "s3cret&=");
  const std::string file = enttest::contents(dir_.file("siem_config.json"));
  // The saved file holds neither the auth header nor the secret in clear.
  EXPECT_EQ(file.find("Splunk abc"), std::string::npos);
  EXPECT_EQ(file.find("s3cret"), std::string::npos);

  // The caches were cleared: the next delivery asks for a token again.
  const size_t before = server_.count();
  ASSERT_TRUE(sendToSIEM(cx_, "{}", {}).error.ok());
  // Two requests: one for a new token and one to the hook.
  EXPECT_EQ(server_.count(), before + 2);
}

TEST_F(SIEMRoutesTest, ConfigPostKeepsWhatItDoesNotGive) {
  SIEMConfig stored = hookConfig();
  stored.AuthHeader = "Splunk abc";
  stored.Events = std::vector<std::string>{"block"};
  cx_.siem.set(stored);
  auto r =
      call("POST", "/siem/config", R"({"webhookUrl":"https://n.example.com/h","authHeader":""})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(getSIEMConfig(cx_).AuthHeader, "Splunk abc");
  EXPECT_EQ(getSIEMConfig(cx_).Events, std::nullopt);
  EXPECT_TRUE(shouldForwardEvent(cx_, R"({"event":"warn"})"));
}

TEST_F(SIEMRoutesTest, ConfigPostRefusals) {
  SIEMConfig stored = hookConfig();
  stored.AuthHeader = "Splunk abc";
  cx_.siem.set(stored);
  struct Case {
    const char* body;
    const char* text;
  };
  // Wrong JSON shapes give "bad json". "null" parses but carries no URL. http is refused once an
  // auth header is stored. Schemes other than http and https, and URLs with no host, are refused.
  // Tenant ids with "..", "/" or an empty label are refused.
  const Case cases[] = {
      {"", "bad json\n"},
      {"{", "bad json\n"},
      {R"({"webhookUrl":5})", "bad json\n"},
      {R"({"events":"block","webhookUrl":"https://x"})", "bad json\n"},
      {"[]", "bad json\n"},
      {"null", "webhookUrl is required\n"},
      {R"({"webhookUrl":""})", "webhookUrl is required\n"},
      {R"({"webhookUrl":"http://siem.example.com/hook"})",
       "webhookUrl must use https when credentials are set\n"},
      {R"x({"webhookUrl":"javascript:alert(1)"})x", "webhookUrl must be an http or https URL\n"},
      {R"({"webhookUrl":"file:///etc/passwd"})", "webhookUrl must be an http or https URL\n"},
      {R"({"webhookUrl":"https:///hook"})", "webhookUrl must be an http or https URL\n"},
      {R"({"webhookUrl":"http://:8080/hook"})", "webhookUrl must be an http or https URL\n"},
      {R"({"webhookUrl":"ftp://siem.example.com/"})", "webhookUrl must be an http or https URL\n"},
      {R"({"webhookUrl":"siem.example.com/hook"})", "webhookUrl must be an http or https URL\n"},
      {R"({"webhookUrl":"https://siem.example.com/hook","oauth2TenantId":".."})",
       "invalid tenantId\n"},
      {R"({"webhookUrl":"https://siem.example.com/hook","oauth2TenantId":"a/b"})",
       "invalid tenantId\n"},
      {R"({"webhookUrl":"https://siem.example.com/hook","oauth2TenantId":"contoso..com"})",
       "invalid tenantId\n"},
  };
  for (const auto& c : cases) {
    auto r = call("POST", "/siem/config", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.body, c.text) << c.body;
  }
  // After every refusal the stored URL is unchanged, no reset ran and no file was written.
  EXPECT_EQ(getSIEMConfig(cx_).WebhookURL, stored.WebhookURL);
  EXPECT_EQ(resets_, 0);
  EXPECT_FALSE(enttest::exists(dir_.file("siem_config.json")));
}

// A webhook that is this agent would turn one event into a flood of them.
TEST_F(SIEMRoutesTest, AWebhookThatIsThisAgentIsRefused) {
  Options o = options();
  cx_.siem.set(hookConfig());
  struct Case {
    const char* listen;
    const char* url;
    bool refused;
  };
  // A URL counts as this agent when it names a loopback, unspecified or .localhost host, or the
  // listen host itself, on the listen port. A missing port counts as 80 for http and 443 for
  // https. Any other port or host is accepted.
  const Case cases[] = {
      {"127.0.0.1:8787", "http://127.0.0.1:8787/siem/event", true},
      {"127.0.0.1:8787", "http://localhost:8787/siem/event", true},
      {"127.0.0.1:8787", "https://LocalHost:8787/x", true},
      {"127.0.0.1:8787", "http://127.9.8.7:8787/", true},
      {"127.0.0.1:8787", "http://[::1]:8787/siem/event", true},
      {"localhost:80", "http://127.0.0.1/siem/event", true},
      {"127.0.0.1:443", "https://localhost/hook", true},
      // Every spelling the client dials as the agent.
      {"127.0.0.1:8787", "http://127.1:8787/siem/event", true},
      {"127.0.0.1:8787", "http://2130706433:8787/siem/event", true},
      {"127.0.0.1:8787", "http://0x7f000001:8787/siem/event", true},
      {"127.0.0.1:8787", "http://127.000.000.001:8787/siem/event", true},
      {"127.0.0.1:8787", "http://0.0.0.0:8787/siem/event", true},
      {"127.0.0.1:8787", "http://[::]:8787/siem/event", true},
      {"127.0.0.1:8787", "http://[::ffff:127.0.0.1]:8787/siem/event", true},
      {"127.0.0.1:8787", "http://siem.localhost:8787/siem/event", true},
      {"192.0.2.7:8787", "http://192.0.2.7:8787/siem/event", true},
      {"127.0.0.1:8787", "http://128.0.0.1:8787/hook", false},
      {"127.0.0.1:8787", "http://2130706433:8788/hook", false},
      {"127.0.0.1:8787", "http://127.0.0.1:8788/hook", false},
      {"127.0.0.1:8787", "http://127.0.0.1/hook", false},
      {"127.0.0.1:8787", "https://siem.example.com:8787/hook", false},
      {"127.0.0.1:8787", "http://10.0.0.1:8787/hook", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    o.listenAddress = c.listen;
    // Each case gets a fresh side with its own listen address, so earlier cases leave nothing
    // behind.
    Context& cx = serveWith(o).cx;
    auto r = call("POST", "/siem/config", std::string(R"({"webhookUrl":")") + c.url + "\"}");
    if (c.refused) {
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, "webhookUrl must not point at this agent\n");
      // The setting copied in from cx_ stays in place.
      EXPECT_EQ(getSIEMConfig(cx).WebhookURL, server_.hook());
    } else {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(getSIEMConfig(cx).WebhookURL, c.url);
    }
  }
}

// Settings that came another way (an older file) never post to the agent:
// the event stays queued.
TEST_F(SIEMRoutesTest, AResendNeverPostsToThisAgent) {
  Options o = options();
  // The listen address becomes the fake SIEM's own address, so the stored hook points at "this
  // agent".
  o.listenAddress = server_.base().substr(std::string("http://").size());
  cx_.siem.set(hookConfig());
  SIEMQueue& queue = serveWith(o).queue;
  ASSERT_TRUE(queue.enqueue(R"({"event":"block"})").ok());
  // Flushing counts the event as failed without sending it, and the file stays queued.
  EXPECT_EQ(queue.flush({}).failed, 1);
  EXPECT_EQ(server_.countOf("/hook"), 0u);
  EXPECT_EQ(queued().size(), 1u);
  // A posted event is queued too, which shows the check covers live delivery as well as retries.
  auto r = call("POST", "/siem/event", R"({"event":"block"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(server_.countOf("/hook"), 0u);
  EXPECT_EQ(queued().size(), 2u);
}

TEST_F(SIEMRoutesTest, ConfigPostThatCannotBeSavedStillTakesEffect) {
  Options o = options();
  o.configDir = dir_.path() + "/missing";
  Context& cx = serveWith(o).cx;
  // The folder is removed after the side is built, so only the save fails.
  std::filesystem::remove_all(o.configDir);
  auto r = call("POST", "/siem/config", R"({"webhookUrl":")" + server_.hook() + R"("})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "failed to save config: open " + dir_.path() +
                        "/missing/siem_config.json.tmp: no such file or directory\n");
  // Despite the 500, the new URL is already in effect and delivery works.
  EXPECT_EQ(getSIEMConfig(cx).WebhookURL, server_.hook());
  EXPECT_TRUE(sendToSIEM(cx, "{}", {}).error.ok());
}

TEST_F(SIEMRoutesTest, TestDeliveryAnswers) {
  auto r = call("POST", "/siem/test", R"({"event":"connection_test"})");
  // With no URL the answer is 502 with statusCode 0, and the reason is logged.
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(ctype(r), "application/json");
  EXPECT_EQ(
      r.body,
      R"({"message":"no SIEM webhook URL configured","response":"","status":"error","statusCode":0})"
      "\n");
  EXPECT_TRUE(log_.has("[siem] test event failed: no SIEM webhook URL configured"));

  cx_.siem.set(hookConfig());
  server_.script(500, "bad <thing>");
  r = call("POST", "/siem/test", R"({"event":"connection_test"})");
  // A SIEM error also gives 502, echoing its status and escaped body.
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(
      r.body,
      R"({"message":"SIEM returned 500: bad \u003cthing\u003e","response":"bad \u003cthing\u003e",)"
      R"("status":"error","statusCode":500})"
      "\n");

  server_.script(202, "");
  r = call("POST", "/siem/test", R"({"event":"connection_test"})");
  // A 2xx passes its code back with 200. A test event is never queued.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"status\":\"ok\",\"statusCode\":202}\n");
  EXPECT_TRUE(log_.has("[siem] test event delivered: 202"));
  EXPECT_NE(server_.requests().back().body.find(R"("deviceId":"0f8fad5b)"), std::string::npos);
  EXPECT_TRUE(queued().empty());
}

TEST_F(SIEMRoutesTest, TestBodyIsCutAtTheLimit) {
  cx_.siem.set(hookConfig());
  auto r = call("POST", "/siem/test", std::string(70'000, 'a'));
  EXPECT_EQ(r.status, 200);
  // A body over 65,536 bytes is cut to 65,536 and sent inside square brackets, even when it is not
  // JSON.
  EXPECT_EQ(server_.requests().back().body, "[" + std::string(65'536, 'a') + "]");
}

TEST_F(SIEMRoutesTest, EventDelivered) {
  cx_.siem.set(hookConfig());
  const std::string body = R"({"event":"block","decision":"BLOCK"})";
  auto r = call("POST", "/siem/event", body);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"status\":\"ok\"}\n");
  ASSERT_EQ(server_.count(), 1u);
  // The delivered body gains computerName from the stored identity. The detection callback gets
  // the body exactly as posted.
  EXPECT_NE(server_.requests()[0].body.find(R"("computerName":"WS-042")"), std::string::npos);
  EXPECT_EQ(detections(), std::vector<std::string>{body});
}

TEST_F(SIEMRoutesTest, EventSkippedByTheFilter) {
  SIEMConfig c = hookConfig();
  c.Events = std::vector<std::string>{"block"};
  cx_.siem.set(c);
  auto r = call("POST", "/siem/event", R"({"event":"warn"})");
  EXPECT_EQ(r.status, 200);
  // A filtered-out event is answered 200 "skipped": nothing is sent or queued, and no detection is
  // recorded.
  EXPECT_EQ(r.body, R"({"reason":"event type not in configured filter","status":"skipped"})"
                    "\n");
  EXPECT_EQ(server_.count(), 0u);
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(detections().empty());
}

TEST_F(SIEMRoutesTest, FailedEventIsQueuedEnriched) {
  cx_.siem.set(hookConfig());
  server_.answer(500, "down");
  const std::string body = R"({"type":"warn","iban":"DE89"})";
  auto r = call("POST", "/siem/event", body);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"message":"SIEM returned 500: down","status":"queued"})"
                    "\n");
  EXPECT_TRUE(
      log_.has("[siem] event delivery failed (queuing for retry): SIEM returned 500: down"));
  auto q = queued();
  ASSERT_EQ(q.size(), 1u);
  const std::string stored = enttest::contents(q[0]);
  // The sent body is the stored event wrapped in one leading character, so the queue file holds
  // the enriched, stripped event with "type" renamed to "eventType".
  EXPECT_EQ(stored, server_.requests()[0].body.substr(1, stored.size()));
  EXPECT_EQ(stored.find("DE89"), std::string::npos);
  EXPECT_NE(stored.find(R"("eventType":"warn")"), std::string::npos);
  EXPECT_EQ(detections(), std::vector<std::string>{body});
}

TEST_F(SIEMRoutesTest, EventThatCannotBeQueuedIsReportedAsAFailure) {
  cx_.siem.set(hookConfig());
  server_.answer(500, "down");
  std::filesystem::remove_all(queue());
  auto r = call("POST", "/siem/event", R"({"event":"block"})");
  // When queuing also fails the answer is 503, and the message joins the delivery error with the
  // queue error.
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(ctype(r), "application/json");
  // The answer leaves the folder's path out; the log keeps it.
  EXPECT_EQ(r.body,
            R"({"message":"SIEM returned 500: down; failed to queue event: cannot read queue dir: )"
            R"(no such file or directory","status":"error"})"
            "\n");
  EXPECT_TRUE(log_.has("[siem] failed to queue event: cannot read queue dir: open " + queue() +
                       ": no such file or directory"));
  // The detection is still recorded even though the event was lost.
  EXPECT_EQ(detections().size(), 1u);
}

TEST_F(SIEMRoutesTest, EventOverTheLimitIsRefusedWhole) {
  cx_.siem.set(hookConfig());
  // The limit is 65,536 bytes, and a body over it is refused as a whole with 413, not cut.
  std::string big = R"({"event":"block","pad":")" + std::string(70'000, 'p') + "\"}";
  auto r = call("POST", "/siem/event", big);
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body, "event too large\n");
  EXPECT_EQ(server_.count(), 0u);
  EXPECT_TRUE(queued().empty());

  // The 24 bytes before the padding plus the 2 closing bytes account for the 26, so this body is
  // exactly at the limit.
  std::string fits = R"({"event":"block","pad":")" + std::string(65'536 - 26, 'p') + "\"}";
  ASSERT_EQ(fits.size(), 65'536u);
  EXPECT_EQ(call("POST", "/siem/event", fits).status, 200);
  EXPECT_EQ(server_.count(), 1u);
}

TEST_F(SIEMRoutesTest, ArrayEventGoesAsPostedButWithoutBankKeys) {
  cx_.siem.set(hookConfig());
  EXPECT_EQ(call("POST", "/siem/event", R"([{"event":"block"}])").status, 200);
  EXPECT_EQ(
      call("POST", "/siem/event", R"([{"event":"block","routing_number":"021000021"}])").status,
      200);
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Array bodies are forwarded as posted, not enriched, but with bank keys removed.
  EXPECT_EQ(reqs[0].body, R"([{"event":"block"}])");
  EXPECT_EQ(reqs[1].body, R"([{"event":"block"}])");
}

// The SIEM goes away for a while: every event is kept and, once it is back,
// delivered exactly once, oldest first.
TEST_F(SIEMRoutesTest, HundredEventsSurviveAnOutage) {
  cx_.siem.set(hookConfig());
  siemQueue_.startFlusher();
  // With the SIEM stopped, every post fails and is queued.
  server_.stop();
  for (int i = 0; i < 100; ++i) {
    auto r = call("POST", "/siem/event", base::format(R"({"event":"block","seq":%d})", i));
    ASSERT_EQ(r.status, 200);
    ASSERT_NE(r.body.find(R"("status":"queued")"), std::string::npos) << r.body;
  }
  ASSERT_EQ(queued().size(), 100u);
  ASSERT_TRUE(server_.restart());

  // Waiting until the flusher sleeps on the test clock makes the advance wake it for exactly one
  // pass.
  ASSERT_TRUE(clock_.waitForSleepers(1));
  clock_.advance(kRetryBaseInterval);
  ASSERT_TRUE(siemQueue_.waitForFlushPasses(1, base::Duration(30'000'000'000)));
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    // Each request is checked against its seq number, which proves the oldest events went first.
    EXPECT_NE(reqs[i].body.find(base::format(R"("seq":%d,)", i)), std::string::npos)
        << i << ": " << reqs[i].body;
  }
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(log_.has("[siem][queue] flushed 100 events successfully"));

  // Nothing is sent twice.
  ASSERT_TRUE(clock_.waitForSleepers(1));
  clock_.advance(kRetryBaseInterval);
  ASSERT_TRUE(siemQueue_.waitForFlushPasses(2, base::Duration(30'000'000'000)));
  EXPECT_EQ(server_.count(), 100u);
}

}  // namespace
}  // namespace enterprise
