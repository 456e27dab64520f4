/*
 * Tests the three local routes through a real test server: health, the identity read and push, and
 * the webmail configuration. Each test sends raw requests and checks status, headers and exact
 * body bytes. Pushes are also checked against the held identity, the identity.json file in the
 * temporary folder and the captured log. All refusals share one shape, which expectRefusal checks.
 */
#include "enterprise/routes.h"

#include <gtest/gtest.h>

#include "enterprise/context.h"
#include "enterprise/enterprise_test_util.h"
#include "enterprise/identity/identity.h"
#include "records/policy_holder.h"

namespace enterprise {
namespace {

// The three routes on a server of their own, over a temporary configDir.
class RoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto router = std::make_shared<net::Router>();
    router->handle("/health", handleHealth);
    // The identity and webmail handlers capture this, so they read the fixture's context and
    // policy holder at request time.
    router->handle("/agent/identity",
                   [this](net::Request& r, net::Response& w) { handleIdentity(cx_, r, w); });
    router->handle("/config/webmail",
                   [this](net::Request& r, net::Response& w) { handleConfigWebmail(pol_, r, w); });
    server_ = std::make_unique<enttest::TestServer>(router);
    ASSERT_TRUE(server_->started());
  }
  // Stops the server before the fixture members its handlers use are destroyed.
  void TearDown() override { server_.reset(); }

  enttest::TempDir dir_;
  enttest::LogCapture log_;
  records::policyHolder pol_{base::systemClock()};
  platform::Env env_ = platform::systemEnv();
  Context cx_{env_, enttest::optionsIn(dir_.path()), pol_};
  std::unique_ptr<enttest::TestServer> server_;
};

// A refusal is plain text with a trailing newline and the nosniff header.
void expectRefusal(const net::ClientResponse& r, int status, const std::string& message,
                   const std::string& what) {
  EXPECT_EQ(r.status, status) << what;
  EXPECT_EQ(r.body, message + "\n") << what;
  EXPECT_EQ(r.header("Content-Type").value_or(""), "text/plain; charset=utf-8") << what;
  EXPECT_EQ(r.header("X-Content-Type-Options").value_or(""), "nosniff") << what;
}

TEST_F(RoutesTest, MethodsAreComparedExactly) {
  struct Case {
    const char* path;
    const char* method;
    const char* message;
  };
  // Methods are matched case sensitively, so lowercase get and post are refused. HEAD is refused
  // on both GET-only routes rather than treated as GET.
  const Case cases[] = {
      {"/health", "HEAD", "GET only"},
      {"/health", "POST", "GET only"},
      {"/health", "get", "GET only"},
      {"/health", "OPTIONS", "GET only"},
      {"/agent/identity", "PUT", "GET or POST only"},
      {"/agent/identity", "post", "GET or POST only"},
      {"/agent/identity", "DELETE", "GET or POST only"},
      {"/config/webmail", "HEAD", "GET only"},
      {"/config/webmail", "POST", "GET only"},
  };
  for (const auto& c : cases) {
    std::string what = std::string(c.method) + " " + c.path;
    auto r = server_->send(c.method, c.path);
    EXPECT_EQ(r.status, 405) << what;
    // A HEAD response carries no body, so only its status is checked.
    if (std::string(c.method) != "HEAD") expectRefusal(r, 405, c.message, what);
  }
}

TEST_F(RoutesTest, Health) {
  auto r = server_->send("GET", "/health");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(r.body, "{\"status\":\"ok\",\"version\":\"4.9.0\"}\n");
}

TEST_F(RoutesTest, IdentityGetIsTheRecordInFieldOrder) {
  Identity id;
  id.DisplayName = "<Alice & Bob>";
  id.ComputerName = "ws-1";
  id.DeviceID = "dev";
  id.UserPrincipalName = "a@x.com";
  id.UPNResolvedAtMs = 12;
  cx_.identity.set(id);
  auto r = server_->send("GET", "/agent/identity");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json");
  // Fields come out in declaration order, unset ones as empty strings, with <, > and & written as
  // unicode escapes.
  EXPECT_EQ(r.body,
            "{\"displayName\":\"\\u003cAlice \\u0026 Bob\\u003e\",\"computerName\":\"ws-1\","
            "\"deviceId\":\"dev\",\"entraDeviceId\":\"\",\"entraJoinType\":\"\","
            "\"userPrincipalName\":\"a@x.com\",\"upnResolvedAtMs\":12}\n");
}

TEST_F(RoutesTest, BadPushesChangeNothing) {
  Identity before;
  before.DisplayName = "Before";
  cx_.identity.set(before);
  // Empty, truncated, non-object and wrongly typed bodies are all refused the same way.
  const char* bodies[] = {
      "", "{", "[1]", "\"text\"", R"({"displayName": 5})", R"({"userPrincipalName": ["a@x.com"]})"};
  for (const char* body : bodies) {
    auto r = server_->send("POST", "/agent/identity", body);
    expectRefusal(r, 400, "bad json", body);
  }
  // A refused push leaves the held identity, the file and the log untouched.
  EXPECT_EQ(getIdentity(cx_), before);
  EXPECT_FALSE(enttest::exists(dir_.file("identity.json")));
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(RoutesTest, PushesAnswerOK) {
  struct Case {
    const char* name;
    const char* body;
    const char* line;
    const char* upn;
    const char* path;
  };
  // Keys match in any case and text after the JSON is ignored. The UPN is taken from inside angle
  // brackets, a UPN with $ before the @ is cleared, and a missing pushSource reads as piggyback.
  // Only lowercase safelinks selects the safelinks path, and an empty UPN records no path.
  const Case cases[] = {
      {"safelinks",
       R"({"displayName":"Alice","userPrincipalName":"Alice <a@x.com>","pushSource":"safelinks"})",
       "[identity] override applied: displayName=\"Alice\" upn=\"a@x.com\" pushSource=safelinks",
       "a@x.com", "extension_push_safelinks"},
      {"no source", R"({"userPrincipalName":"b@x.com"} trailing text is not read)",
       "[identity] override applied: displayName=\"\" upn=\"b@x.com\" pushSource=piggyback",
       "b@x.com", "extension_push_piggyback"},
      {"keys in another case", R"({"USERPRINCIPALNAME":"c@x.com","PushSource":"Safelinks"})",
       "[identity] override applied: displayName=\"\" upn=\"c@x.com\" pushSource=Safelinks",
       "c@x.com", "extension_push_piggyback"},
      {"machine upn", R"({"userPrincipalName":"PC$@x.com","pushSource":"safelinks"})",
       "[identity] override applied: displayName=\"\" upn=\"\" pushSource=safelinks", "", ""},
      {"null", "null",
       "[identity] override applied: displayName=\"\" upn=\"\" pushSource=piggyback", "", ""},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty identity and log, so one case's output cannot satisfy the
    // next.
    cx_.identity.set({});
    log_.clear();
    auto r = server_->send("POST", "/agent/identity", c.body);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json") << c.name;
    EXPECT_EQ(r.body, "{\"status\":\"ok\"}\n") << c.name;
    EXPECT_TRUE(log_.has(c.line)) << c.name;
    Identity id = getIdentity(cx_);
    EXPECT_EQ(id.UserPrincipalName, c.upn) << c.name;
    EXPECT_EQ(id.UPNResolutionPath, c.path) << c.name;
    // The stored file must match the indented JSON of the held identity byte for byte, with mode
    // 0600.
    EXPECT_EQ(enttest::contents(dir_.file("identity.json")), base::json::encodeIndent(id))
        << c.name;
    EXPECT_EQ(enttest::fileMode(dir_.file("identity.json")), 0600u) << c.name;
  }
}

TEST_F(RoutesTest, Webmail) {
  struct Case {
    const char* name;
    const char* policy;
    const char* body;
  };
  // Without webmail_domains the list is null, while an empty one gives []. Detection defaults to
  // true and version to 0.
  const Case cases[] = {
      {"defaults", "{}", "{\"domains\":null,\"safelinks_detection_enabled\":true,\"version\":0}\n"},
      {"listed", R"({"version": 7, "webmail_domains": ["mail.example.com", "a&b"],
                     "safelinks_detection_enabled": false})",
       "{\"domains\":[\"mail.example.com\",\"a\\u0026b\"],\"safelinks_detection_enabled\":false,"
       "\"version\":7}\n"},
      {"empty list", R"({"webmail_domains": []})",
       "{\"domains\":[],\"safelinks_detection_enabled\":true,\"version\":0}\n"},
  };
  for (const auto& c : cases) {
    auto p = records::decodePolicy(c.policy);
    ASSERT_TRUE(p) << c.name;
    // The route reads the holder on each request, so an installed policy shows up in the very next
    // answer.
    pol_.install(*p);
    auto r = server_->send("GET", "/config/webmail");
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json") << c.name;
    EXPECT_EQ(r.header("Cache-Control").value_or(""), "no-store") << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
}

}  // namespace
}  // namespace enterprise
