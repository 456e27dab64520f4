#include "enterprise/mail/detection.h"

#include <gtest/gtest.h>

#include "enterprise/mail/detection_pool.h"
#include "enterprise/mail/mail_test_util.h"
#include "records/policy_holder.h"
#include "support/loopback_listener.h"

namespace enterprise {
namespace {

using mailtest::MailTest;

// A blocked page reached from webmail, clicked at 12:00:00Z.
std::string posted(const std::string& extra = "",
                   const std::string& origin = R"("fromWebmail":true,)") {
  return R"({"event":"block","decision":"BLOCK","url":"https://evil.test/login","domain":"evil.test","score":91,)"
         R"("tags":["brand_impersonation"],"timestampUtc":"2025-12-15T12:00:05Z",)"
         R"("emailOrigin":{)" +
         origin +
         R"("initialUrlUnwrapped":"https://evil.test/login","clickedAt":"2025-12-15T12:00:00Z"},)"
         R"("redirectChain":[{"url":"https://safelinks.test/?u=evil"},{"url":"https://hop.test/r"}])" +
         extra + "}";
}

base::json::Value lastEvent(const mailtest::StandIn& s) {
  auto hook = s.hook();
  if (hook.empty()) return base::json::Value();
  auto v = base::json::parse(hook.back());
  return v && v->isArray() && !v->array().empty() ? v->array()[0] : base::json::Value();
}
std::string field(const base::json::Value& v, std::string_view key) {
  for (const auto& m : v.object()) {
    if (m.first == key)
      return m.second.isString() ? std::string(m.second.text()) : base::json::write(m.second);
  }
  return "<absent>";
}

// A peer on 127.0.0.1 that reads each request's head and closes the
// connection without an answer: a Graph that fails in transport.
class ClosingPeer {
 public:
  std::string base() const { return listener_.base(); }

 private:
  testsupport::LoopbackListener listener_{
      [](int c, int) { (void)testsupport::readRequestHead(c); }};
};

// The search URL's phrase holds the clicked link percent-encoded, and the
// transport error quotes that URL: its secrets stay out of the lines and
// out of the skipped event's detail.
TEST_F(MailTest, GraphTransportFailureKeepsTheLinksSecretsOut) {
  const auto graph = testsupport::peerWithPortWithout<ClosingPeer>({"403", "429"});
  auto cx = withGraphAt(graph->base() + "/graph");
  const std::string link =
      "https://u:PW1@evil.test/login?token=TOK1&code=CODE1&X-Amz-Signature=SIG1&apiKey=KEY1";
  const std::string body = R"({"event":"block","decision":"BLOCK","url":")" + link +
                           R"(","emailOrigin":{"fromWebmail":true,"initialUrlUnwrapped":")" + link +
                           R"(","clickedAt":"2025-12-15T12:00:00Z"},"redirectChain":[{"url":")" +
                           link + R"("}]})";
  processEmailOriginatedDetection(*cx, body, siemQueue_, {});
  ASSERT_EQ(stand_.hook().size(), 1u);
  const auto ev = lastEvent(stand_);
  EXPECT_EQ(field(ev, "skipReason"), "graph_other_error");
  const std::string detail = field(ev, "skipDetail");
  EXPECT_EQ(detail.rfind("graph: request failed: Get \"" + graph->base() +
                             "/graph/v1.0/users/ada@contoso.com/messages?$search=%22https%3A%2F%"
                             "2Fxxxxx%40evil.test%2Flogin%3Ftoken%3DREDACTED%26code%3DREDACTED",
                         0),
            0u)
      << detail;
  EXPECT_EQ(log_.linesWith("[autopurge] email lookup failed: graph: request failed: Get \"").size(),
            1u);
  EXPECT_EQ(
      log_.linesWith("[autopurge] skipped: reason=graph_other_error detail=graph: request").size(),
      1u);
  for (const auto& l : log_.lines()) {
    for (const char* secret : {"PW1", "TOK1", "CODE1", "SIG1", "KEY1"}) {
      EXPECT_EQ(l.find(secret), std::string::npos) << l;
      EXPECT_EQ(detail.find(secret), std::string::npos) << detail;
    }
  }
}

TEST_F(MailTest, FoundMessageBecomesAnAutoPurgeEvent) {
  stand_.script(
      {200, mailtest::messages({mailtest::message("m1", "x@evil.test", "2025-12-15T11:58:00Z")}),
       ""});
  stand_.script({200, R"({"value":[]})", ""});  // no sender history
  processEmailOriginatedDetection(cx_, posted(), siemQueue_, {});
  auto e = lastEvent(stand_);
  EXPECT_EQ(field(e, "event"), "auto_purge");
  EXPECT_EQ(field(e, "eventType"), "phishing_report");
  EXPECT_EQ(field(e, "searchStrategy"), "exact_unwrapped");
  EXPECT_EQ(field(e, "decision"), "BLOCK");
  EXPECT_EQ(field(e, "triggerLevel"), "BLOCK");
  EXPECT_EQ(field(e, "triggerPath"), "verified");
  EXPECT_EQ(field(e, "score"), "91");
  EXPECT_EQ(field(e, "tags"), R"(["brand_impersonation"])");
  EXPECT_EQ(field(e, "version"), "4.9.0");
  EXPECT_EQ(field(e, "timezone"), "");
  EXPECT_EQ(field(e, "userReported"), "false");
  EXPECT_EQ(
      field(e, "senderClassification"),
      R"({"note":"auto-classified: search_strategy=exact_unwrapped","type":"unknown_external"})");
  EXPECT_EQ(
      field(e, "emailContext"),
      R"({"date":"2025-12-15T11:58:00Z","internetMessageId":"\u003cm1@mail\u003e","recipient":"ada@contoso.com",)"
      R"("sender":"x@evil.test","senderType":"unknown_external","subject":"Invoice"})");
  EXPECT_EQ(field(e, "userPrincipalName"), "ada@contoso.com");  // enriched
  EXPECT_TRUE(log_.has("[autopurge] event delivered: auto_purge"));
  expectNoTokenInLog();
}

// Click times over Go's whole range: its zero time ranks by recency; the Unix
// epoch and years far from now are times like any other.
TEST_F(MailTest, ClickTimesOverTheWholeRange) {
  struct Case {
    const char* name;
    const char* clickedAt;
    const char* logged;  // as the lines show it, UTC to the second
    bool zeroRanking;
    bool found;  // the message received at 11:58 on 2025-12-15
  };
  const Case cases[] = {
      {"Go's zero time", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", true, true},
      {"the Unix epoch", "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", false, false},
      {"before 1678", "1600-01-01T00:00:00Z", "1600-01-01T00:00:00Z", false, false},
      {"the last second of 2262's nanoseconds", "2262-04-11T23:47:16Z", "2262-04-11T23:47:16Z",
       false, true},
      {"year 2999 with an offset", "2999-12-31T23:59:59+01:00", "2999-12-31T22:59:59Z", false,
       true},
  };
  const std::string postedClick = R"("clickedAt":"2025-12-15T12:00:00Z")";
  for (const auto& c : cases) {
    std::string body = posted();
    body.replace(body.find(postedClick), postedClick.size(),
                 std::string(R"("clickedAt":")") + c.clickedAt + "\"");
    stand_.script(
        {200, mailtest::messages({mailtest::message("m1", "x@evil.test", "2025-12-15T11:58:00Z")}),
         ""});
    log_.clear();
    processEmailOriginatedDetection(cx_, body, siemQueue_, {});
    const std::string at = std::string("clickedAt=") + c.logged;
    EXPECT_TRUE(log_.has(
        "[autopurge] processing email-originated BLOCK: upn=ada@contoso.com "
        "wrapped=https://safelinks.test/?u=evil unwrapped=https://evil.test/login chain=1 hops " +
        at))
        << c.name;
    EXPECT_EQ(log_.has("[graph] WARN: rankCandidates called with zero clickedAt; degrading to "
                       "most-recent ranking"),
              c.zeroRanking)
        << c.name;
    EXPECT_EQ(log_.has("[graph] found source email via exact_unwrapped strategy: from=x@evil.test "
                       "subject=\"Invoice\" received=2025-12-15T11:58:00Z " +
                       at + " (ranked from 1 candidates)"),
              c.found)
        << c.name;
    EXPECT_EQ(log_.has("[autopurge] no source email found \u2014 skipping auto-purge"), !c.found)
        << c.name;
  }
  // A text that is no RFC 3339 time: the current time, with Go's reason.
  std::string body = posted();
  body.replace(body.find(postedClick), postedClick.size(), R"("clickedAt":"2025-12-15")");
  log_.clear();
  processEmailOriginatedDetection(cx_, body, siemQueue_, {});
  EXPECT_TRUE(log_.has(
      "[autopurge] WARN: unparseable emailOrigin.clickedAt \"2025-12-15\" (err=parsing time "
      "\"2025-12-15\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as \"T\"); falling back "
      "to time.Now()"));
}

TEST_F(MailTest, SenderKinds) {
  records::Policy p;
  p.TenantDomains = {"Fabrikam.com"};
  pol_.install(p);
  EXPECT_EQ(classifySender(cx_, mailtest::kUPN, "bob@CONTOSO.com", {}), "internal");
  EXPECT_EQ(classifySender(cx_, mailtest::kUPN, "eve@fabrikam.COM", {}), "internal");
  EXPECT_EQ(classifySender(cx_, mailtest::kUPN, "", {}), "unknown_external");
  EXPECT_TRUE(stand_.calls().empty());
  stand_.script({200, R"({"value":[{"id":"old"}]})", ""});
  EXPECT_EQ(classifySender(cx_, mailtest::kUPN, "x@partner.test", {}), "known_external");
  stand_.script({500, "", ""});
  EXPECT_EQ(classifySender(cx_, mailtest::kUPN, "x@partner.test", {}), "unknown_external");
}

TEST_F(MailTest, SkippedEvents) {
  records::Policy limitZero;
  limitZero.SpeculativeAutopurgeEnabled = true;
  limitZero.SpeculativeAutopurgeRateLimitPerHour = 0;
  struct Case {
    const char* name;
    std::string body;
    std::vector<mailtest::StandIn::Answer> graph;
    std::optional<records::Policy> policy;
    const char* reason;  // nullptr: no event at all
    std::string detail;
  };
  const std::string spec = R"(,"chainSpeculative":true,"chainSeedSource":"external_origin")";
  const Case cases[] = {
      {"lower-case decision", R"({"decision":"block","emailOrigin":{}})", {}, {}, nullptr, ""},
      {"not an object", "[1]", {}, {}, nullptr, ""},
      {"no origin",
       R"({"decision":"WARN"})",
       {},
       {},
       "not_from_webmail_or_speculative",
       "emailOrigin absent on event"},
      {"not webmail",
       posted("", ""),
       {},
       {},
       "not_from_webmail_or_speculative",
       "emailOrigin.fromWebmail=false (not speculative)"},
      {"speculative switched off",
       posted(spec, ""),
       {},
       {},
       "speculative_feature_disabled",
       "policy.speculative_autopurge_enabled=false"},
      {"no budget",
       posted(spec),
       {},
       limitZero,
       "speculative_rate_limit_exhausted",
       "UPN=ada@contoso.com count=0 limit=0 windowStart=2025-12-15T12:00:00Z"},
      {"graph 403",
       posted(),
       {{403, "", ""}},
       {},
       "graph_403",
       "graph: 403 forbidden (code= msg=) \u2014 Mail.Read permission likely missing"},
      {"graph 429",
       posted(),
       {{429, "", "9"}},
       {},
       "graph_throttled",
       "graph: 429 throttled (retry-after=9)"},
      {"graph 500",
       posted(),
       {{500, "", ""}},
       {},
       "graph_other_error",
       "graph: HTTP 500 (code= msg=)"},
      {"not found",
       posted(),
       {},
       {},
       "email_not_found",
       "findSourceEmail waterfall returned no hits across all strategies"},
  };
  for (const auto& c : cases) {
    pol_.install(c.policy.value_or(records::Policy{}));
    for (const auto& a : c.graph) stand_.script(a);
    size_t before = stand_.hook().size();
    processEmailOriginatedDetection(cx_, c.body, siemQueue_, {});
    if (c.reason == nullptr) {
      EXPECT_EQ(stand_.hook().size(), before) << c.name;
      continue;
    }
    ASSERT_EQ(stand_.hook().size(), before + 1) << c.name;
    auto e = lastEvent(stand_);
    EXPECT_EQ(field(e, "event"), "auto_purge_skipped") << c.name;
    EXPECT_EQ(field(e, "eventType"), "phishing_telemetry") << c.name;
    EXPECT_EQ(field(e, "skipReason"), c.reason) << c.name;
    EXPECT_EQ(field(e, "skipDetail"), c.detail) << c.name;
    EXPECT_EQ(field(e, "version"), "<absent>") << c.name;
  }
}

TEST_F(MailTest, NonPurgeableWrappedURL) {
  for (auto [url, label] :
       std::vector<std::pair<std::string, std::string>>{{"JavaScript:alert(1)", "javascript"},
                                                        {"chrome://settings", "chrome-internal"},
                                                        {"file:///c:/x", "file"}}) {
    EXPECT_EQ(isNonPurgeableURL(url), std::pair(true, label)) << url;
  }
  EXPECT_FALSE(isNonPurgeableURL("").first);
  EXPECT_FALSE(isNonPurgeableURL("https://x.test").first);
}

TEST_F(MailTest, SpeculativeSearchSpendsBudgetOnlyWhenItRan) {
  records::Policy p;
  p.SpeculativeAutopurgeRateLimitPerHour = 5;
  pol_.install(p);
  const std::string spec = R"(,"chainSpeculative":true,"chainSeedSource":"external_origin")";
  // Webmail: searched without the switch; nothing found.
  processEmailOriginatedDetection(cx_, posted(spec), siemQueue_, {});
  EXPECT_EQ(checkSpeculativeRateLimitBudget(cx_, mailtest::kUPN, 5).count, 1);
  stand_.script({403, "", ""});
  processEmailOriginatedDetection(cx_, posted(spec), siemQueue_, {});
  EXPECT_EQ(checkSpeculativeRateLimitBudget(cx_, mailtest::kUPN, 5).count, 1);
}

TEST_F(MailTest, PoolIsBoundedAndGuarded) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> ran{0};
  DetectionPool pool(
      [&](const std::string& body, std::stop_token) {
        if (body == "boom") throw std::runtime_error("boom");
        std::unique_lock l(mu);
        cv.wait(l, [&] { return release; });
        ++ran;
      },
      nullptr);
  pool.start();
  pool.submit("boom");
  ASSERT_TRUE(pool.waitForIdle(5000));
  EXPECT_TRUE(log_.has("[autopurge] panic recovered: boom"));
  for (size_t i = 0; i < kDetectionWorkers + kDetectionQueueLimit + 1; ++i) {
    pool.submit(R"({"url":"https://u:p@evil.test/x?token=abc#f"})");
  }
  EXPECT_TRUE(log_.has(
      "[autopurge] WARNING: task queue full (1024); dropping detection for https://evil.test/x"));
  {
    std::lock_guard l(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(pool.waitForIdle(30000));
  pool.stop();
  EXPECT_GE(ran.load(), static_cast<int>(kDetectionQueueLimit));
  pool.submit("after stop");  // ignored
}

TEST_F(MailTest, StoppingThePoolCutsItsGraphSearchesShort) {
  stand_.hold();
  DetectionPool pool(
      [this](const std::string& body, std::stop_token stop) {
        processEmailOriginatedDetection(cx_, body, siemQueue_, std::move(stop));
      },
      nullptr);
  pool.start();
  const size_t count = kDetectionWorkers + 2;
  for (size_t i = 0; i < count; ++i) pool.submit(posted(""));
  stand_.waitForCalls(kDetectionWorkers);
  pool.stop();
  // The running searches ended without a skipped event or a line of theirs;
  // the waiting detections never started.
  EXPECT_EQ(stand_.calls().size(), kDetectionWorkers);
  EXPECT_EQ(stand_.hook(), std::vector<std::string>{});
  for (const auto& l : log_.lines()) {
    EXPECT_EQ(l.find("email lookup failed"), std::string::npos) << l;
  }
}

}  // namespace
}  // namespace enterprise
