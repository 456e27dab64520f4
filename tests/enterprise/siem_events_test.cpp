/*
 * Tests the event side of the SIEM forwarding. enrichEvent rewrites one JSON object with the
 * fixture's identity and the manual clock's time and writes its keys in sorted order. Bank-account
 * keys are stripped at any depth, with one warning per stripped path. shouldForwardEvent filters
 * by the configured categories. sendToSIEM and forwardToSIEM POST to the recorder's webhook with
 * the configured credentials. SIEMEventsTest sets settings through setSIEMConfig and folds results
 * into strings, while identity, clock and log capture come from SIEMTest.
 */
#include "enterprise/siem_events.h"

#include <gtest/gtest.h>

#include "siem_test_util.h"

namespace enterprise {
namespace {

using siemtest::SIEMTest;
using siemtest::tokenJSON;

// kStart as the enrichment writes it.
const std::string kNow = "2025-12-15T12:00:00.123456789Z";

class SIEMEventsTest : public SIEMTest {
 protected:
  // Returns the enriched text, or "error: " plus the message, so a test compares one string.
  std::string enrich(const std::string& body) {
    auto r = enrichEvent(body);
    return r ? *r : "error: " + r.error().message();
  }
  // Keeps the webhook settings and changes only the category list.
  void filterOn(std::vector<std::string> events) {
    SIEMConfig c = hookConfig();
    c.Events = std::move(events);
    setSIEMConfig(c);
  }
  // The identity's part of every enriched event that sorts before "e...".
  static std::string idTail() {
    // computerName, deviceId, entraDeviceId and entraJoinType sort after "TimeGenerated" and
    // before "event" or "eventType", so expected outputs splice this block in between them.
    return R"("computerName":"WS-042","deviceId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
           R"("entraDeviceId":"11111111-2222-4333-8444-555555555555","entraJoinType":"Entra Joined")";
  }
};

// Keys match after case is ignored and underscores and hyphens are dropped ("r_o_u_t_i_n_g"
// matches), yet "routingNo" and "ibans" do not, so a longer name is no match; spaces are kept, and
// "İBAN" is not folded to "IBAN".
TEST(PIIKeys, NormalisedDenylist) {
  for (const char* k : {"routing", "Routing_Number", "routing-number", "aba_routing", "ACCOUNT", "account_number",
                        "acct", "Acct-Number", "IBAN", "bank_account", "Bank_Account", "r_o_u_t_i_n_g"}) {
    EXPECT_TRUE(isPDFPIIKey(k)) << k;
  }
  for (const char* k : {"routingNo", "accountId", "ibans", "bank", "", "rout ing", "İBAN"}) {
    EXPECT_FALSE(isPDFPIIKey(k)) << k;
  }
}

TEST_F(SIEMEventsTest, EnrichesWithIdentityAndSortedKeys) {
  EXPECT_EQ(enrich(R"({"event":"block","url":"https://x.test/?a=<b>&c","score":87})"),
            R"({"TimeGenerated":")" + kNow + R"(",)" + idTail() +
                R"(,"event":"block","identityResolutionPath":"dsregcmd_upn","reporter":{"displayName":"Ada Lovelace"},)"
                R"("score":87,)"
                R"("url":"https://x.test/?a=\u003cb\u003e\u0026c","userPrincipalName":"ada@contoso.com"})");
}

TEST_F(SIEMEventsTest, EnrichmentCases) {
  struct Case {
    const char* name;
    const char* body;
    const char* key;
    const char* want;  // the key's value in the enriched event; "" when absent
  };
  // 9007199254740993 comes back as ...992 because numbers pass through a double; floats are
  // written in shortest form, so 1.50 becomes 1.5 and 1e21 becomes 1e+21.
  const Case cases[] = {
      {"type moves to eventType", R"({"type":"warn","eventType":"old"})", "eventType", R"("warn")"},
      {"type is gone", R"({"type":"warn"})", "type", ""},
      {"null type still moves", R"({"type":null})", "eventType", "null"},
      {"TimeGenerated from timestampUtc", R"({"timestampUtc":"2025-01-02T03:04:05Z"})", "TimeGenerated",
       R"("2025-01-02T03:04:05Z")"},
      {"empty timestampUtc", R"({"timestampUtc":""})", "TimeGenerated", "\"2025-12-15T12:00:00.123456789Z\""},
      {"numeric timestampUtc", R"({"timestampUtc":5})", "TimeGenerated", "\"2025-12-15T12:00:00.123456789Z\""},
      {"TimeGenerated null kept", R"({"TimeGenerated":null})", "TimeGenerated", "null"},
      {"TimeGenerated kept whatever it is", R"({"TimeGenerated":[1]})", "TimeGenerated", "[1]"},
      {"deviceId replaced", R"({"deviceId":"forged"})", "deviceId", R"("0f8fad5b-d9cb-469f-a165-70867728950e")"},
      {"reporter string replaced", R"({"reporter":"someone"})", "reporter", R"({"displayName":"Ada Lovelace"})"},
      {"reporter name kept", R"({"reporter":{"displayName":"Bob","id":1}})", "reporter",
       R"({"displayName":"Bob","id":1})"},
      {"reporter empty name set", R"({"reporter":{"displayName":"","x":true}})", "reporter",
       R"({"displayName":"Ada Lovelace","x":true})"},
      {"reporter name not text", R"({"reporter":{"displayName":7}})", "reporter",
       R"({"displayName":"Ada Lovelace"})"},
      {"integer beyond 2^53", R"({"n":9007199254740993})", "n", "9007199254740992"},
      {"float shortest form", R"({"n":1.50,"m":1e21})", "n", "1.5"},
      {"large float exponent", R"({"m":1e21})", "m", "1e+21"},
      {"last duplicate wins", R"({"a":1,"a":2})", "a", "2"},
  };
  // Each output is parsed back and only the named key is compared; a missing key compares as "".
  for (const auto& c : cases) {
    auto out = enrichEvent(c.body);
    ASSERT_TRUE(out.ok()) << c.name;
    auto v = base::json::parse(*out);
    ASSERT_TRUE(v.ok()) << c.name;
    const base::json::Value* got = v->find(c.key);
    EXPECT_EQ(got ? base::json::write(*got) : "", c.want) << c.name << ": " << *out;
  }
}

// deviceId, computerName and reporter are always written from the identity, even when empty, so
// "theirs" and "forged" values are replaced; entraDeviceId, entraJoinType, the resolution path and
// the UPN are written only when the identity has them, so the event's own entraDeviceId and
// userPrincipalName stay.
TEST_F(SIEMEventsTest, IdentityFieldsOnlyWhenKnown) {
  Identity id;
  id.DisplayName = "";
  id.DeviceID = "dev";
  id.UPNResolvedAtMs = 0;
  setIdentity(id);
  EXPECT_EQ(enrich(R"({"entraDeviceId":"theirs","computerName":"theirs","userPrincipalName":"u@x"})"),
            R"({"TimeGenerated":")" + kNow +
                R"(","computerName":"","deviceId":"dev","entraDeviceId":"theirs","reporter":{"displayName":""},)"
                R"("userPrincipalName":"u@x"})");
  // A nonzero resolution time adds identityResolvedAtMs.
  id.UPNResolvedAtMs = 42;
  setIdentity(id);
  EXPECT_NE(enrich("{}").find(R"("identityResolvedAtMs":42,)"), std::string::npos);
}

// Only one whole JSON object is accepted: arrays, scalars, truncated or empty text, and two
// objects in a row all fail.
TEST_F(SIEMEventsTest, OnlyObjectsAreEnriched) {
  for (const char* body : {"[1,2]", "null", "5", "\"x\"", "{", "", "{} {}"}) {
    EXPECT_FALSE(enrichEvent(body).ok()) << body;
  }
  // The message is the decoder's own text.
  EXPECT_EQ(enrich("[{}]"), "error: json: cannot unmarshal array into Go value of type map[string]interface {}");
}

// "routing" drops its whole nested object, array elements keep their places (the two {} stay), and
// "account_id" is not on the list, so it stays.
TEST_F(SIEMEventsTest, BankKeysAreStrippedAtAnyDepthWithTheirPaths) {
  std::string out = enrich(R"({"payment":{"routingNumber":"021000021","amount":5},)"
                           R"("items":[{},{},{"iban":"DE89","keep":1}],)"
                           R"("a":[{"b":{"c":[{"Bank_Account":"9"}]}}],)"
                           R"("routing":{"nested":{"whole":"object"}},"account_id":"stays"})");
  EXPECT_EQ(out.find("021000021"), std::string::npos);
  EXPECT_EQ(out.find("DE89"), std::string::npos);
  EXPECT_EQ(out.find("Bank_Account"), std::string::npos);
  EXPECT_EQ(out.find("whole"), std::string::npos);
  EXPECT_NE(out.find(R"("account_id":"stays")"), std::string::npos);
  EXPECT_NE(out.find(R"("items":[{},{},{"keep":1}])"), std::string::npos);
  const std::string pre = "[SIEM][redactPDFPII] WARNING: stripped cleartext PII field ";
  const std::string post = " from event payload (this indicates a code path that forgot to hash; please fix)";
  const std::vector<std::string> want = {
      pre + "routing" + post,
      pre + "a[0].b.c[0].Bank_Account" + post,
      pre + "items[2].iban" + post,
      pre + "payment.routingNumber" + post,
  };
  // One warning per stripped key, each naming its dotted path with array indexes.
  EXPECT_EQ(log_.lines(), want);
}

TEST_F(SIEMEventsTest, StripsBankKeysFromArraysToo) {
  // Arrays at the top level and nested inside arrays are walked too, with one warning for each of
  // the two keys.
  EXPECT_EQ(stripBankKeys(R"([{"iban":"DE89","a":1},[{"acct":"7"}]])"), R"([{"a":1},[{}]])");
  EXPECT_EQ(log_.lines().size(), 2u);
  // Nothing to strip: the body goes as posted.
  for (const char* body : {" [ {\"a\" : 1.50} ] ", "not json", "", "null"}) {
    EXPECT_EQ(stripBankKeys(body), body);
  }
  // eventBodyForSIEM applies the same stripping.
  EXPECT_EQ(eventBodyForSIEM(R"([{"routing":"1"}])"), "[{}]");
}

TEST_F(SIEMEventsTest, FilterCategories) {
  struct Case {
    std::vector<std::string> events;
    const char* body;
    bool pass;
  };
  // Category names and event values compare case-sensitively, and connection_test passes whatever
  // is configured; one category, such as "block", covers several event names, and "info_stealer"
  // matches "infostealer_cdp_launch" but not "infostealer".
  const Case cases[] = {
      {{"block"}, R"({"event":"block"})", true},
      {{"block"}, R"({"event":"auto_purge_skipped"})", true},
      {{"block"}, R"({"event":"user_phishing_report"})", true},
      {{"block"}, R"({"event":"auto_purge"})", true},
      {{"block"}, R"({"event":"internal_ato_alert"})", true},
      {{"block"}, R"({"event":"warn"})", false},
      {{"block"}, R"({"event":"connection_test"})", true},
      {{"Block"}, R"({"event":"block"})", false},
      {{"Block"}, R"({"event":"connection_test"})", true},
      {{"warn"}, R"({"event":"warn"})", true},
      {{"warn"}, R"({"event":"WARN"})", false},
      {{"info_stealer"}, R"({"event":"infostealer_cdp_launch"})", true},
      {{"info_stealer"}, R"({"event":"infostealer"})", false},
      {{"threat_intel"}, R"({"event":"threat_intel_blocked"})", true},
      {{"content_block"}, R"({"event":"content_blocked"})", true},
      {{"content_block"}, R"({"event":"content_blocked_pdf"})", true},
      {{"content_block"}, R"({"event":"content_block"})", false},
      {{"other", "warn"}, R"({"event":"warn"})", true},
      // The kind: "event", else "eventType", else "type"; keys fold case.
      {{"warn"}, R"({"event":"","eventType":"warn","type":"block"})", true},
      {{"warn"}, R"({"eventType":"","type":"warn"})", true},
      {{"warn"}, R"({"EVENT":"warn"})", true},
      {{"warn"}, R"({"event":"block","type":"warn"})", false},
      // Undecodable into the view: passes.
      {{"warn"}, "not json", true},
      {{"warn"}, R"([{"event":"block"}])", true},
      {{"warn"}, R"({"event":5})", true},
      {{"warn"}, "null", false},
      {{"warn"}, "{}", false},
  };
  for (const auto& c : cases) {
    // Each case replaces the whole category list.
    filterOn(c.events);
    EXPECT_EQ(shouldForwardEvent(c.body), c.pass) << c.body << " with " << c.events[0];
  }
}

// With no categories, or an empty list, every body passes, text that is not JSON included.
TEST_F(SIEMEventsTest, NoCategoriesPassEverything) {
  setSIEMConfig(hookConfig());
  EXPECT_TRUE(shouldForwardEvent("not json"));
  filterOn({});
  EXPECT_TRUE(shouldForwardEvent(R"({"event":"anything"})"));
}

TEST_F(SIEMEventsTest, SendWrapsOneEventInAnArray) {
  setSIEMConfig(hookConfig());
  server_.answer(204, "");
  struct Case {
    const char* body;
    const char* sent;
  };
  // Surrounding whitespace is trimmed, one object or null is wrapped in an array, an array goes as
  // is, and whitespace alone is sent as an empty body.
  const Case cases[] = {
      {"  {\"a\":1}\n", "[{\"a\":1}]"},
      {"[{\"a\":1},{\"b\":2}]", "[{\"a\":1},{\"b\":2}]"},
      {" \t", ""},
      {"null", "[null]"},
  };
  for (const auto& c : cases) {
    SIEMSendResult r = sendToSIEM(c.body);
    EXPECT_TRUE(r.error.ok()) << c.body;
    EXPECT_EQ(r.status, 204);
  }
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), std::size(cases));
  for (size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].body, cases[i].sent);
    EXPECT_EQ(reqs[i].method, "POST");
    EXPECT_EQ(reqs[i].contentType, "application/json");
    // Without AuthHeader or OAuth settings no Authorization header is sent.
    EXPECT_EQ(reqs[i].authorization, std::nullopt);
  }
}

TEST_F(SIEMEventsTest, DeliveryStatuses) {
  setSIEMConfig(hookConfig());
  const std::string long2k(2000, 'x');
  struct Case {
    int status;
    std::string answer;
    std::string error;  // empty: delivered
  };
  // Only 2xx counts as delivered; a 302 is an error too. The response and the error text both keep
  // at most the first 1024 bytes of the answer.
  const Case cases[] = {
      {200, "ok", ""},
      {299, "", ""},
      {400, "bad event", "SIEM returned 400: bad event"},
      {500, long2k, "SIEM returned 500: " + long2k.substr(0, 1024)},
      {302, "", "SIEM returned 302: "},
  };
  for (const auto& c : cases) {
    server_.script(c.status, c.answer);
    SIEMSendResult r = sendToSIEM("{}");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.response, c.answer.substr(0, 1024));
    EXPECT_EQ(r.error.ok() ? "" : r.error.error().message(), c.error) << c.status;
  }
}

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
  // The checks run in this order, so each config fails at the first one it trips; status 0 means
  // no answer arrived.
  const Case cases[] = {
      {"no webhook", SIEMConfig{}, "no SIEM webhook URL configured", false},
      {"bad URL", bad, "failed to create request: parse \"http://[::1/hook\": missing ']' in host", false},
      {"static header over http", plain, "refusing to send credentials over plain http", false},
      {"token over http", plainOAuth, "refusing to send credentials over plain http", false},
      {"unreachable", down, "SIEM request failed: Post \"http://127.0.0.1:1/hook\": ", true},
  };
  for (const auto& c : cases) {
    setSIEMConfig(c.cfg);
    SIEMSendResult r = sendToSIEM("{}");
    ASSERT_FALSE(r.error.ok()) << c.name;
    const std::string& got = r.error.error().message();
    EXPECT_EQ(c.prefixOnly ? got.substr(0, c.error.size()) : got, c.error) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
  // The OAuth case is refused over plain http before any token is requested.
  EXPECT_EQ(server_.count(), 0u);  // no token was asked for either
}

TEST_F(SIEMEventsTest, CredentialsOnEachDelivery) {
  SIEMConfig c = hookConfig();
  c.AuthHeader = "Splunk abc";
  setSIEMConfig(c);
  ASSERT_TRUE(sendToSIEM("{}").error.ok());
  setSIEMConfig(oauthConfig());
  server_.script(200, tokenJSON("tok-9", 3600));
  ASSERT_TRUE(sendToSIEM("{}").error.ok());
  auto reqs = server_.requests();
  // Three requests: the webhook with the static header, the token fetch, then the webhook with the
  // bearer token.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].authorization, "Splunk abc");
  EXPECT_EQ(reqs[1].path, "/tenant-a/oauth2/v2.0/token");
  EXPECT_EQ(reqs[2].authorization, "Bearer tok-9");
}

// A token failure is wrapped in "auth failed: ", and the webhook is never called, so the one
// request is the token fetch.
TEST_F(SIEMEventsTest, TokenFailureFailsTheDelivery) {
  setSIEMConfig(oauthConfig());
  server_.script(401, "nope");
  SIEMSendResult r = sendToSIEM("{}");
  ASSERT_FALSE(r.error.ok());
  EXPECT_EQ(r.error.error().message(),
            "auth failed: OAuth2 token refresh failed (scope=https://monitor.azure.com//.default): "
            "token endpoint returned 401: nope");
  EXPECT_EQ(server_.count(), 1u);
}

TEST_F(SIEMEventsTest, ForwardEnrichesOrSendsAsPosted) {
  // Without a webhook, forwarding fails with the send error.
  EXPECT_EQ(forwardToSIEM("{}").error.error().message(), "no SIEM webhook URL configured");
  setSIEMConfig(hookConfig());
  ASSERT_TRUE(forwardToSIEM(R"({"type":"connection_test"})").error.ok());
  ASSERT_TRUE(forwardToSIEM("[1, 2]").error.ok());
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The object was enriched ("type" became "eventType") and wrapped in an array, while the array
  // was sent exactly as posted, spacing included.
  EXPECT_EQ(reqs[0].body, R"([{"TimeGenerated":")" + kNow + R"(",)" + idTail() +
                              R"(,"eventType":"connection_test","identityResolutionPath":"dsregcmd_upn",)"
                              R"("reporter":{"displayName":"Ada Lovelace"},)"
                              R"("userPrincipalName":"ada@contoso.com"}])");
  EXPECT_EQ(reqs[1].body, "[1, 2]");
}

}  // namespace
}  // namespace enterprise
