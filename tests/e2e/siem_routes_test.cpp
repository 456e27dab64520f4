// The SIEM routes of a running agent against a local webhook and a local
// token endpoint: the settings with their stored secret, a test delivery
// with an OAuth2 token, the event road with its enrichment, filter, size
// limit and retry queue.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "e2e_common.h"
#include "support/recording_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using Recorder = testsupport::RecordingServer;

std::string hostName() {
  // The buffer is zeroed and one byte less than its size is passed, so the name stays
  // NUL-terminated even when cut; if the call fails, the result is empty.
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

// Only the permission bits are kept (0777 masks off the file type), and -1 on a failed stat means
// a missing file never equals 0600.
int modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

// The queue files, by name.
std::vector<std::string> queueFiles(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overload leaves the list empty instead of throwing when the directory does not
  // exist, which the check before the first queued event relies on.
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  // Sorted so the order does not depend on how the directory is listed.
  std::sort(out.begin(), out.end());
  return out;
}

// Expected in the token log lines; the token request body carries it form-encoded.
const std::string kScope = "https://monitor.azure.com//.default";
// Expected as the last "[siem]" line of every start checked here.
const std::string kFlusher =
    "[siem][queue] retry flusher started (base=30s, max=5m0s, maxAge=24h0m0s, capacity=500)";

// The "[siem]" lines of a start (after the first `from` lines of the log).
std::vector<std::string> siemStartLines(const AgentProcess& agent, size_t from = 0) {
  std::vector<std::string> out;
  auto lines = agent.logLines();
  for (size_t i = from; i < lines.size(); ++i) {
    // rfind at position 0 is a starts-with test.
    if (lines[i].rfind("[siem]", 0) == 0) out.push_back(lines[i]);
  }
  return out;
}

// The settings file with its protected forms written as "BLOB".
std::string withoutBlobs(const std::string& text) {
  // Group 1 keeps the member name, the colon and the blank. The value, base64 characters with
  // padding, becomes "BLOB", so the expected text does not depend on the protected bytes.
  return std::regex_replace(text, std::regex(R"re(("\w+Protected": )"[A-Za-z0-9+/]+=*")re"),
                            "$01\"BLOB\"");
}


// One agent and two recording servers serve every test of the suite; on each start the agent is
// pointed at the token recorder by an environment variable.
class SiemRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Answers only on the tenant-a token path, which is where the configured tenant id sends the
    // agent's requests.
    tokens_ = new Recorder({"/tenant-a/oauth2/v2.0/token"});
    hook_ = new Recorder({"/hook"});
    agent_ = new RunningAgent;
    ASSERT_TRUE(agent_->start({{"PELAGRIN_MICROSOFT_BASE_URL", tokens_->base()}}))
        << agent_->process->stderrText();
    // A known identity for the enrichment.
    ASSERT_EQ(http(port(), "POST", "/agent/identity",
                   R"({"displayName":"Ada Lovelace","userPrincipalName":"ada@contoso.com",)"
                   R"("pushSource":"safelinks"})")
                  .status,
              200);
  }
  // The agent is stopped and freed before the servers it talks to, and the stop must return exit
  // status 0.
  static void TearDownTestSuite() {
    EXPECT_EQ(agent_->stop(), 0);
    delete agent_;
    delete hook_;
    delete tokens_;
  }
  static int port() { return agent_->port; }
  static std::string hook() { return hook_->base() + "/hook"; }
  // Read afresh on each call from the file the agent keeps in its config directory.
  static std::string deviceId() { return readFile(agent_->configDir() + "/device_id"); }
  // The enrichment that every event of this agent gets, as JSON members
  // after "TimeGenerated".
  static std::string identityMembers() {
    // In the delivered bodies these members follow TimeGenerated because the members come out in
    // byte order, and upper-case T sorts before lower-case letters.
    return R"("computerName":")" + hostName() + R"(","deviceId":")" + deviceId() + R"(")";
  }
  static HttpAnswer post(const std::string& path, const std::string& body) {
    return http(port(), "POST", path, body);
  }
  // Posts `body`, returning the answer and the log lines it wrote up to
  // one that starts with `last`.
  static std::pair<HttpAnswer, std::vector<std::string>> postLogged(const std::string& path,
                                                                    const std::string& body,
                                                                    const std::string& last) {
    return e2e::postLogged(*agent_, path, body, hasLineStarting(last));
  }

  static Recorder* tokens_;
  static Recorder* hook_;
  static RunningAgent* agent_;
};

// Set in SetUpTestSuite and deleted in TearDownTestSuite.
Recorder* SiemRoutes::tokens_ = nullptr;
Recorder* SiemRoutes::hook_ = nullptr;
RunningAgent* SiemRoutes::agent_ = nullptr;

TEST_F(SiemRoutes, SettingsRefusalsChangeNothing) {
  // Each refusal must leave the GET answer byte-equal to this one.
  const std::string before = http(port(), "GET", "/siem/config").body;
  struct Case {
    std::string body;
    std::string answer;
  };
  // Wrong JSON types are bad json, and a missing or empty webhookUrl is refused. Plain http with
  // credentials is refused even to a private address, while the loopback recorder is accepted in
  // the next test.
  const Case cases[] = {
      {"{", "bad json\n"},
      {R"({"webhookUrl":5})", "bad json\n"},
      {R"({"webhookUrl":"https://siem.example.com/hook","events":"block"})", "bad json\n"},
      {R"({"events":["block"]})", "webhookUrl is required\n"},
      {R"({"webhookUrl":"","authHeader":"Bearer x"})", "webhookUrl is required\n"},
      {R"({"webhookUrl":"http://siem.example.com/hook","authHeader":"Bearer x"})",
       "webhookUrl must use https when credentials are set\n"},
      {R"({"webhookUrl":"http://10.0.0.5/hook","oauth2TenantId":"t","oauth2ClientId":"c",)"
       R"("oauth2ClientSecret":"s"})",
       "webhookUrl must use https when credentials are set\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    HttpAnswer a = post("/siem/config", c.body);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, c.answer);
    EXPECT_EQ(a.headers["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ(http(port(), "GET", "/siem/config").body, before);
  }
}

// One road through the settings, a test delivery, events and the queue, in
// order (each step builds on the one before).
TEST_F(SiemRoutes, SettingsDeliveryEventsAndQueue) {
  // The settings: OAuth2 client credentials with a loopback http webhook.
  {
    // The secret holds & and = so that the form encoding of the token request can be checked.
    auto [a, lines] = postLogged(
        "/siem/config",
        R"({"webhookUrl":")" + hook() + R"(","oauth2TenantId":"tenant-a",)"
        R"("oauth2ClientId":"client-0123456789","oauth2ClientSecret":"s3cret&=",)"
        R"("events":["block"]})",
        "[siem] config saved: ");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "{\"status\":\"ok\"}\n");
    // The log names the URL, the filter and the auth mode but never the secret.
    EXPECT_EQ(lines, std::vector<std::string>{"[siem] config saved: url=" + hook() +
                                              " events=[block] authMode=oauth2"});
    HttpAnswer got = http(port(), "GET", "/siem/config");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.headers["Content-Type"], "application/json");
    // The read-back reports hasAuth and the mode, with no credential values.
    EXPECT_EQ(got.body, R"({"webhookUrl":")" + hook() +
                            R"(","hasAuth":true,"authMode":"oauth2","events":["block"]})" "\n");

    const std::string file = agent_->configDir() + "/siem_config.json";
    // Owner read and write only.
    EXPECT_EQ(modeOf(file), 0600);
    const std::string text = readFile(file);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    // Written with a two-space indent; the empty authHeader stays, and the secret is kept only in
    // its protected form.
    EXPECT_EQ(withoutBlobs(text),
              "{\n"
              "  \"webhookUrl\": \"" + hook() + "\",\n"
              "  \"authHeader\": \"\",\n"
              "  \"events\": [\n"
              "    \"block\"\n"
              "  ],\n"
              "  \"oauth2TenantId\": \"tenant-a\",\n"
              "  \"oauth2ClientId\": \"client-0123456789\",\n"
              "  \"oauth2ClientSecretProtected\": \"BLOB\"\n"
              "}");
  }

  // A test delivery fetches a token with the form of the client-credentials
  // grant, then posts the enriched event as a one-element array.
  tokens_->answer(200, R"({"access_token":"tok-1","expires_in":3600,"token_type":"Bearer"})");
  {
    auto [a, lines] = postLogged("/siem/test", R"({"event":"connection_test","note":"<hi>"})",
                                 "[siem] test event delivered: ");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["Content-Type"], "application/json");
    EXPECT_EQ(a.body, "{\"status\":\"ok\",\"statusCode\":200}\n");
    // The refresh line cuts the client id to its first eight characters, "client-0", and adds an
    // ellipsis.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[siem] refreshing OAuth2 token (scope=" + kScope +
                             " tenant=tenant-a client=client-0\u2026)",
                         "[siem] OAuth2 token refreshed (scope=" + kScope + ", expires in 3600s)",
                         "[siem] test event delivered: 200",
                     }));
    auto tokenRequests = tokens_->requests();
    ASSERT_EQ(tokenRequests.size(), 1u);
    EXPECT_EQ(tokenRequests[0].method, "POST");
    EXPECT_EQ(tokenRequests[0].path, "/tenant-a/oauth2/v2.0/token");
    EXPECT_EQ(tokenRequests[0].contentType, "application/x-www-form-urlencoded");
    // The credentials go in the form body, not in an Authorization header.
    EXPECT_EQ(tokenRequests[0].authorization, std::nullopt);
    // The fields are in name order; "s3cret&=" becomes s3cret%26%3D, and the scope's colon and
    // slashes are percent-encoded.
    EXPECT_EQ(tokenRequests[0].body,
              "client_id=client-0123456789&client_secret=s3cret%26%3D&grant_type=client_credentials"
              "&scope=https%3A%2F%2Fmonitor.azure.com%2F%2F.default");
    auto sent = hook_->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].authorization, "Bearer tok-1");
    EXPECT_EQ(sent[0].contentType, "application/json");
    std::smatch m;
    // The agent stamps the event with its own time, so that time is checked as an RFC 3339 UTC
    // time with up to nine fraction digits and then spliced into the expected body.
    ASSERT_TRUE(std::regex_search(sent[0].body, m, std::regex(R"re("TimeGenerated":"([^"]*)")re")))
        << sent[0].body;
    EXPECT_TRUE(std::regex_match(m[1].str(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z)")))
        << m[1];
    // The body is a one-element array; the identity fields come from the posted identity, and
    // reporter becomes an object holding the display name.
    EXPECT_EQ(sent[0].body, R"([{"TimeGenerated":")" + m[1].str() + R"(",)" + identityMembers() +
                                R"(,"event":"connection_test","identityResolutionPath":)"
                                R"("extension_push_safelinks","note":"\u003chi\u003e",)"
                                R"("reporter":{"displayName":"Ada Lovelace"},)"
                                R"("userPrincipalName":"ada@contoso.com"}])");
  }

  // An event: bank keys stripped at any depth, "type" moved, identity
  // fields set over the event's own, the cached token reused.
  {
    // The event's own TimeGenerated is kept, while its deviceId and reporter give way to the
    // agent's identity.
    auto [a, lines] = postLogged(
        "/siem/event",
        R"({"event":"block","type":"phish","TimeGenerated":"2026-12-01T00:00:00Z",)"
        R"("deviceId":"spoofed","reporter":"someone","url":"https://a.example/?q=<&>",)"
        R"("payment":{"Routing_Number":"011000015","memo":"m"},"items":[{"x":1},{"IBAN":"DE89"}]})",
        "[SIEM][redactPDFPII] ");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "{\"status\":\"ok\"}\n");
    // Sorted so the check does not depend on which stripped field is logged first.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[SIEM][redactPDFPII] WARNING: stripped cleartext PII field items[1].IBAN "
                         "from event payload (this indicates a code path that forgot to hash; "
                         "please fix)",
                         "[SIEM][redactPDFPII] WARNING: stripped cleartext PII field "
                         "payment.Routing_Number from event payload (this indicates a code path "
                         "that forgot to hash; please fix)",
                     }));
    auto sent = hook_->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].authorization, "Bearer tok-1");
    // type is renamed eventType. The stripped member of items[1] leaves an empty object, so the
    // array keeps its length, and payment keeps its memo.
    EXPECT_EQ(sent[1].body,
              R"([{"TimeGenerated":"2026-12-01T00:00:00Z",)" + identityMembers() +
                  R"(,"event":"block","eventType":"phish",)"
                  R"("identityResolutionPath":"extension_push_safelinks","items":[{"x":1},{}],)"
                  R"("payment":{"memo":"m"},"reporter":{"displayName":"Ada Lovelace"},)"
                  R"("url":"https://a.example/?q=\u003c\u0026\u003e",)"
                  R"("userPrincipalName":"ada@contoso.com"}])");
    // Still one token request: the token from the test delivery is reused.
    EXPECT_EQ(tokens_->count(), 1u);
  }

  // The filter, and the size limit: 65,536 bytes pass, one more does not.
  {
    // "warn" is not in the [block] filter, so it is answered 200 as skipped and not sent.
    HttpAnswer skipped = post("/siem/event", R"({"event":"warn"})");
    EXPECT_EQ(skipped.status, 200);
    EXPECT_EQ(skipped.body,
              "{\"reason\":\"event type not in configured filter\",\"status\":\"skipped\"}\n");
    std::string big = R"({"event":"block","pad":")";
    // The prefix is 24 bytes, so 65,510 'p's plus the closing quote and brace make exactly 65,536.
    big += std::string(65'536 - big.size() - 2, 'p') + "\"}";
    ASSERT_EQ(big.size(), 65'536u);
    HttpAnswer fits = post("/siem/event", big);
    EXPECT_EQ(fits.status, 200);
    EXPECT_EQ(fits.body, "{\"status\":\"ok\"}\n");
    // A trailing blank keeps the JSON valid but makes 65,537 bytes, which is refused without a
    // delivery.
    HttpAnswer tooLarge = post("/siem/event", big + " ");
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.body, "event too large\n");
    EXPECT_EQ(tooLarge.headers["Content-Type"], "text/plain; charset=utf-8");
    auto sent = hook_->requests();
    // Three deliveries: the test delivery, the block event and the 65,536-byte event; the skipped
    // and oversized events sent nothing.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[2].body.find(std::string(100, 'p')), std::string::npos);
  }

  // The SIEM refuses a test event: 502 with its answer.
  hook_->script(500, "boom");
  {
    auto [a, lines] =
        postLogged("/siem/test", R"({"event":"connection_test"})", "[siem] test event failed: ");
    // A refusal by the SIEM is answered 502, with its status code and body in JSON.
    EXPECT_EQ(a.status, 502);
    EXPECT_EQ(a.headers["Content-Type"], "application/json");
    EXPECT_EQ(a.body,
              R"({"message":"SIEM returned 500: boom","response":"boom","status":"error",)"
              R"("statusCode":500})" "\n");
    EXPECT_EQ(lines.back(), "[siem] test event failed: SIEM returned 500: boom");
  }

  // New settings without credentials keep the stored ones, drop the
  // categories (every event passes) and make the next delivery fetch a new
  // token.
  tokens_->answer(200, R"({"access_token":"tok-2","expires_in":3600,"token_type":"Bearer"})");
  {
    // No credential fields and no events: the stored credentials stay and the filter becomes
    // empty.
    auto [a, lines] = postLogged("/siem/config", R"({"webhookUrl":")" + hook() + R"("})",
                                 "[siem] config saved: ");
    EXPECT_EQ(a.body, "{\"status\":\"ok\"}\n");
    EXPECT_EQ(lines.back(), "[siem] config saved: url=" + hook() + " events=[] authMode=oauth2");
    // An empty filter reads back as null, while the log shows events=[].
    EXPECT_EQ(http(port(), "GET", "/siem/config").body,
              R"({"webhookUrl":")" + hook() + R"(","hasAuth":true,"authMode":"oauth2","events":null})"
              "\n");
    HttpAnswer warn = post("/siem/event", R"({"event":"warn"})");
    EXPECT_EQ(warn.body, "{\"status\":\"ok\"}\n");
    // A second token request: saving the settings dropped the cached token, so tok-2 is fetched.
    EXPECT_EQ(tokens_->count(), 2u);
    auto sent = hook_->requests();
    // Five deliveries: the first test, the block event, the big event, the test answered 500, then
    // this warn event at index 4.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[4].authorization, "Bearer tok-2");
  }

  // A restart with the same home reads the stored secret back.
  tokens_->answer(200, R"({"access_token":"tok-3","expires_in":3600,"token_type":"Bearer"})");
  {
    ASSERT_EQ(agent_->stop(), 0);
    // Counts the log lines of the earlier start, so only the new start's lines are compared.
    const size_t mark = stripPrefixes(readFile(agent_->scratch.logFile())).size();
    ASSERT_TRUE(agent_->start({{"PELAGRIN_MICROSOFT_BASE_URL", tokens_->base()}}));
    // A start that finds protected secrets logs no migration, only the loaded settings and the
    // flusher.
    EXPECT_EQ(siemStartLines(*agent_->process, mark),
              (std::vector<std::string>{
                  "[siem] loaded config: url=" + hook() + " events=[] authMode=oauth2",
                  kFlusher,
              }));
    HttpAnswer test = post("/siem/test", R"({"event":"connection_test"})");
    EXPECT_EQ(test.body, "{\"status\":\"ok\",\"statusCode\":200}\n");
    auto tokenRequests = tokens_->requests();
    // The restart lost the cached token; a third request with the same body as the first shows the
    // secret was read back intact.
    ASSERT_EQ(tokenRequests.size(), 3u);
    EXPECT_EQ(tokenRequests[2].body, tokenRequests[0].body);
    EXPECT_EQ(hook_->requests().back().authorization, "Bearer tok-3");
  }

  // The webhook is down: the test fails with status 0; an event is queued
  // as its enriched object in an owner-only file.
  hook_->stop();
  {
    // With the webhook down the delivery gets no HTTP answer, so the status code is 0.
    HttpAnswer test = post("/siem/test", R"({"event":"connection_test"})");
    EXPECT_EQ(test.status, 502);
    // The cause after the URL is the transport's own text.
    const std::string failed = R"({"message":"SIEM request failed: Post \")" + hook() + R"(\": )";
    // Only the fixed start and end of the body are compared.
    EXPECT_EQ(test.body.rfind(failed, 0), 0u) << test.body;
    EXPECT_TRUE(test.body.ends_with(R"(","response":"","status":"error","statusCode":0})" "\n"))
        << test.body;

    const std::string queue = agent_->configDir() + "/siem_queue";
    // No queue file exists before the first failed event; a missing directory also counts as
    // empty.
    EXPECT_TRUE(queueFiles(queue).empty());
    auto [a, lines] = postLogged("/siem/event",
                                 R"({"event":"block","n":1,"TimeGenerated":"2026-12-02T00:00:00Z"})",
                                 "[siem][queue] event queued: ");
    EXPECT_EQ(a.status, 200);
    // The event still gets 200, with the failure message and the status queued.
    EXPECT_EQ(a.body.rfind(failed, 0), 0u) << a.body;
    EXPECT_TRUE(a.body.ends_with(R"(","status":"queued"})" "\n")) << a.body;
    auto files = queueFiles(queue);
    ASSERT_EQ(files.size(), 1u);
    // Nineteen digits, then .json.
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(\d{19}\.json)"))) << files[0];
    EXPECT_EQ(modeOf(queue + "/" + files[0]), 0600);
    // The queue file holds the enriched object itself, not the one-element array that deliveries
    // send.
    EXPECT_EQ(readFile(queue + "/" + files[0]),
              R"({"TimeGenerated":"2026-12-02T00:00:00Z",)" + identityMembers() +
                  R"(,"event":"block","identityResolutionPath":"extension_push_safelinks","n":1,)"
                  R"("reporter":{"displayName":"Ada Lovelace"},"userPrincipalName":"ada@contoso.com"})");
    // First the failed delivery, checked by its prefix, then the name of the queued file.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[siem] event delivery failed (queuing for retry): SIEM request "
                             "failed: Post \"" + hook() + "\": ", 0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "[siem][queue] event queued: " + files[0]);
  }
  // The shared webhook is brought back for the tests that follow.
  ASSERT_TRUE(hook_->restart());
}

// An older settings file with its secrets in the clear is rewritten with
// them protected by this machine's key; another machine (another machine
// key) cannot read them and runs without credentials.
TEST(SiemSettingsFile, PlaintextSecretsAreProtectedAtStartAndBoundToTheMachine) {
  const std::string url = "https://siem.example.com/hook";
  // A fresh agent whose config directory is filled before its first start.
  RunningAgent first;
  fs::create_directories(first.configDir());
  const std::string file = first.configDir() + "/siem_config.json";
  // Secrets in the clear: an Authorization header value and a client secret.
  writeFile(file, R"({"webhookUrl":")" + url + R"(","authHeader":"Basic c2VjcmV0",)"
                  R"("oauth2TenantId":"tenant-a","oauth2ClientId":"client-0123456789",)"
                  R"("oauth2ClientSecret":"s3cret&=","events":["block","warn"]})");
  ASSERT_TRUE(first.start());
  // Each secret logs the start of its migration, then each logs its completion, all before the
  // loaded settings.
  EXPECT_EQ(siemStartLines(*first.process),
            (std::vector<std::string>{
                "[siem] migrating plaintext client secret to DPAPI-protected storage",
                "[siem] migrating plaintext auth header to DPAPI-protected storage",
                "[siem] client secret migrated to DPAPI-protected storage",
                "[siem] auth header migrated to DPAPI-protected storage",
                "[siem] loaded config: url=" + url + " events=[block warn] authMode=oauth2",
                kFlusher,
            }));
  const std::string migrated = readFile(file);
  EXPECT_EQ(migrated.find("s3cret"), std::string::npos) << migrated;
  // The auth header text is gone as well as the secret.
  EXPECT_EQ(migrated.find("c2VjcmV0"), std::string::npos) << migrated;
  // The plaintext authHeader is emptied, and both protected forms are appended after the other
  // members.
  EXPECT_EQ(withoutBlobs(migrated),
            "{\n"
            "  \"webhookUrl\": \"" + url + "\",\n"
            "  \"authHeader\": \"\",\n"
            "  \"events\": [\n"
            "    \"block\",\n"
            "    \"warn\"\n"
            "  ],\n"
            "  \"oauth2TenantId\": \"tenant-a\",\n"
            "  \"oauth2ClientId\": \"client-0123456789\",\n"
            "  \"oauth2ClientSecretProtected\": \"BLOB\",\n"
            "  \"authHeaderProtected\": \"BLOB\"\n"
            "}");
  EXPECT_EQ(modeOf(file), 0600);
  // The machine key lives under the scratch program-data directory and is owner-only too.
  EXPECT_EQ(modeOf(first.scratch.programData() + "/Pelagrin/machine.key"), 0600);
  const std::string withAuth = R"({"webhookUrl":")" + url +
                               R"(","hasAuth":true,"authMode":"oauth2","events":["block","warn"]})"
                               "\n";
  EXPECT_EQ(http(first.port, "GET", "/siem/config").body, withAuth);

  // The same machine reads its file back without rewriting it.
  ASSERT_EQ(first.stop(), 0);
  // Only the lines after those of the first start are compared.
  const size_t mark = stripPrefixes(readFile(first.scratch.logFile())).size();
  ASSERT_TRUE(first.start());
  EXPECT_EQ(siemStartLines(*first.process, mark),
            (std::vector<std::string>{
                "[siem] loaded config: url=" + url + " events=[block warn] authMode=oauth2",
                kFlusher,
            }));
  // Byte-equal: nothing was rewritten.
  EXPECT_EQ(readFile(file), migrated);
  EXPECT_EQ(http(first.port, "GET", "/siem/config").body, withAuth);

  // Another machine.
  RunningAgent second;
  fs::create_directories(second.configDir());
  writeFile(second.configDir() + "/siem_config.json", migrated);
  ASSERT_TRUE(second.start());
  auto lines = siemStartLines(*second.process);
  // Two decrypt warnings, then the loaded settings with authMode none, then the flusher.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("[siem] WARNING: failed to decrypt client secret (blob may be from a "
                           "different machine): ", 0),
            0u)
      << lines[0];
  // The second warning is checked only by its prefix.
  EXPECT_EQ(lines[1].rfind("[siem] WARNING: failed to decrypt ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "[siem] loaded config: url=" + url + " events=[block warn] authMode=none");
  EXPECT_EQ(lines[3], kFlusher);
  // Without readable credentials hasAuth is false and the mode is none, while the filter is kept.
  EXPECT_EQ(http(second.port, "GET", "/siem/config").body,
            R"({"webhookUrl":")" + url +
                R"(","hasAuth":false,"authMode":"none","events":["block","warn"]})" "\n");
  // The protected forms stay in the file for the machine that can read them.
  EXPECT_EQ(readFile(second.configDir() + "/siem_config.json"), migrated);
}

}  // namespace
}  // namespace e2e
