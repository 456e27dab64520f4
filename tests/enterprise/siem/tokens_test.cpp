/*
 * Tests the OAuth2 client-credentials token logic, with the token endpoint served by the recording
 * server on 127.0.0.1. The tests check the form getTokenForScope posts, per-scope caching, reuse
 * until five minutes before expiry, fallback to a still-valid cached token when a refresh fails,
 * and the exact error texts. SIEMTokensTest installs the OAuth settings after the base fixture
 * sets the identity, and moves expiry forward with the manual clock rather than by sleeping. Cases
 * that loop call clearAllTokenCaches so each one starts with no cached token. The threaded tests
 * check that callers asking at once share one refresh and that a stop ends only the callers it
 * belongs to.
 */
#include "enterprise/siem/tokens.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "enterprise/siem/siem_test_util.h"
#include "enterprise/stop.h"

namespace enterprise {
namespace {

using siemtest::SIEMTest;
using siemtest::tokenJSON;

// Nanoseconds per second, so advance(3299) moves the manual clock by 3299 × 1'000'000'000 ns.
constexpr base::Duration kSecond = base::Duration(1'000'000'000);
// The scope an empty scope maps to; the form body carries its double slash as %2F%2F.
const std::string kSIEMScope = "https://monitor.azure.com//.default";

class SIEMTokensTest : public SIEMTest {
 protected:
  // The base SetUp runs first so the identity is in place, then every test starts from tenant-a
  // with a client id and secret.
  void SetUp() override {
    SIEMTest::SetUp();
    cx_.siem.set(oauthConfig());
  }
  void advance(int64_t seconds) { clock_.advance(base::Duration(seconds * kSecond.count())); }
  // Folds success and failure into one string so each case is a single comparison; the default
  // stop token never fires.
  std::string token(const std::string& scope = kSIEMScope, std::stop_token stop = {}) {
    auto r = getTokenForScope(cx_, scope, std::move(stop));
    return r ? *r : "error: " + r.error().message();
  }
};

TEST_F(SIEMTokensTest, RequestsTheClientCredentialsGrant) {
  server_.answer(200, tokenJSON("tok-1", 3600));
  EXPECT_EQ(token(), "Bearer tok-1");
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/tenant-a/oauth2/v2.0/token");
  EXPECT_EQ(reqs[0].contentType, "application/x-www-form-urlencoded");
  // The secret "s3cret&=" must arrive as s3cret%26%3D so that its & and = cannot split the form
  // into extra fields.
  EXPECT_EQ(reqs[0].body,
            "client_id=client-0123456789&client_secret=s3cret%26%3D&grant_type=client_credentials"
            "&scope=https%3A%2F%2Fmonitor.azure.com%2F%2F.default");
  // The log shows only a prefix of the client id followed by an ellipsis.
  EXPECT_TRUE(log_.has("[siem] refreshing OAuth2 token (scope=" + kSIEMScope +
                       " tenant=tenant-a client=client-0…)"));
  EXPECT_TRUE(
      log_.has("[siem] OAuth2 token refreshed (scope=" + kSIEMScope + ", expires in 3600s)"));
}

// A tenant id that would change the token URL's path (from a settings file
// written before they were checked) sends no request.
TEST_F(SIEMTokensTest, TenantIdThatIsNotOneNameSendsNothing) {
  // Each value holds a slash, a dot pair, a space, a query or a fragment mark; clearing first
  // keeps a cached token from answering before the tenant check runs.
  for (const char* tenant : {"ten/ant x", "..", "a..b", "tenant-a/../evil", "t?x=1", "t#frag"}) {
    clearAllTokenCaches(cx_);
    SIEMConfig c = oauthConfig();
    c.OAuth2TenantID = tenant;
    cx_.siem.set(c);
    server_.answer(200, tokenJSON("tok-1", 3600));
    EXPECT_EQ(token(),
              "error: OAuth2 token refresh failed (scope=" + kSIEMScope + "): invalid tenantId")
        << tenant;
  }
  // Zero requests over all cases shows the tenant is rejected before any network call.
  EXPECT_EQ(server_.count(), 0u);
}

// A 3600 s token is reused until 3600 − 300 = 3300 s: at 3299 s the cache still answers, and the
// extra second reaches 3300 and forces a refresh that returns tok-2.
TEST_F(SIEMTokensTest, ReusedUntilFiveMinutesBeforeExpiry) {
  server_.script(200, tokenJSON("tok-1", 3600));
  server_.script(200, tokenJSON("tok-2", 3600));
  EXPECT_EQ(token(), "Bearer tok-1");
  advance(3299);
  EXPECT_EQ(token(), "Bearer tok-1");
  EXPECT_EQ(server_.count(), 1u);
  advance(1);
  EXPECT_EQ(token(), "Bearer tok-2");
  EXPECT_EQ(server_.count(), 2u);
}

// A 300 s token is already inside the five-minute margin, so the next call refreshes; that refresh
// gets a 503, and the cached token, with 120 s left (logged as 2m0s), is returned instead. After
// 120 more seconds it has expired, so the 503 surfaces.
TEST_F(SIEMTokensTest, ShortLivedTokenIsRefetchedAndServesAsFallback) {
  server_.script(200, tokenJSON("tok-1", 300));
  EXPECT_EQ(token(), "Bearer tok-1");
  server_.answer(503, "busy");
  advance(180);
  EXPECT_EQ(token(), "Bearer tok-1");
  EXPECT_EQ(server_.count(), 2u);
  EXPECT_TRUE(
      log_.has("[siem] token refresh failed (scope=" + kSIEMScope +
               "), using cached token (expires in 2m0s): token endpoint returned 503: busy"));
  advance(120);  // expired now
  EXPECT_EQ(token(), "error: OAuth2 token refresh failed (scope=" + kSIEMScope +
                         "): token endpoint returned 503: busy");
}

// With no expires_in, or with 0, nothing is cached: each call fetches, and the final failure has
// no fallback, making three requests.
TEST_F(SIEMTokensTest, TokenWithoutLifetimeIsNeverReusedNorAFallback) {
  server_.script(200, R"({"access_token":"tok-1"})");
  server_.script(200, tokenJSON("tok-2", 0));
  EXPECT_EQ(token(), "Bearer tok-1");
  EXPECT_EQ(token(), "Bearer tok-2");
  server_.answer(500, "down");
  EXPECT_EQ(token(), "error: OAuth2 token refresh failed (scope=" + kSIEMScope +
                         "): token endpoint returned 500: down");
  EXPECT_EQ(server_.count(), 3u);
}

// prefixOnly cases end in parser text, so only the fixed part is compared.
TEST_F(SIEMTokensTest, FailureTexts) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string want;  // after "OAuth2 token refresh failed (scope=...): "
    bool prefixOnly;
  };
  const std::string bad = R"({"error":"invalid_client","error_description":"AADSTS7000215"})";
  const Case cases[] = {
      {"refused", 401, bad, "token endpoint returned 401: " + bad, false},
      {"not JSON", 200, "<html>", "failed to parse token response: ", true},
      {"wrong type", 200, R"({"access_token":"t","expires_in":"3600"})",
       "failed to parse token response: json: ", true},
      {"no token", 200, R"({"expires_in":3600})", "token response missing access_token", false},
  };
  // Clearing makes every case reach the endpoint and not a token left by an earlier case.
  for (const auto& c : cases) {
    clearAllTokenCaches(cx_);
    server_.script(c.status, c.body);
    std::string got = token();
    std::string want = "error: OAuth2 token refresh failed (scope=" + kSIEMScope + "): " + c.want;
    if (c.prefixOnly) {
      EXPECT_EQ(got.substr(0, want.size()), want) << c.name;
    } else {
      EXPECT_EQ(got, want) << c.name;
    }
  }
}

// Only the prefix is fixed; the rest is the transport's message.
TEST_F(SIEMTokensTest, UnreachableEndpoint) {
  server_.stop();
  std::string got = token();
  const std::string want =
      "error: OAuth2 token refresh failed (scope=" + kSIEMScope + "): token request failed: ";
  EXPECT_EQ(got.substr(0, want.size()), want) << got;
}

// One of the three values missing fails before any request, and without the "refresh failed"
// wrapping.
TEST_F(SIEMTokensTest, NeedsTenantClientAndSecret) {
  SIEMConfig c = oauthConfig();
  c.OAuth2ClientSecret.clear();
  cx_.siem.set(c);
  EXPECT_EQ(token(), "error: OAuth2 not configured (tenant/client/secret missing)");
  EXPECT_EQ(server_.count(), 0u);
}

// Two scopes make two fetches; the empty scope is served from the SIEM scope's cache, checked here
// by the cache object's address.
TEST_F(SIEMTokensTest, ScopesHaveTheirOwnCaches) {
  server_.script(200, tokenJSON("siem-1", 3600));
  server_.script(200, tokenJSON("graph-1", 3600));
  EXPECT_EQ(token(kSIEMScope), "Bearer siem-1");
  EXPECT_EQ(token("http://graph/.default"), "Bearer graph-1");
  EXPECT_EQ(token(""), "Bearer siem-1");  // the empty scope is the SIEM's
  EXPECT_EQ(token("http://graph/.default"), "Bearer graph-1");
  EXPECT_EQ(server_.count(), 2u);
  EXPECT_EQ(&getTokenCacheForScope(cx_, ""), &getTokenCacheForScope(cx_, kSIEMScope));
  EXPECT_NE(&getTokenCacheForScope(cx_, "x"), &getTokenCacheForScope(cx_, kSIEMScope));
}

// A configured OAuth2Scope becomes the SIEM scope, so the empty scope shares its cache and the
// request asks for that scope.
TEST_F(SIEMTokensTest, ConfiguredScopeIsTheSIEMScope) {
  SIEMConfig c = oauthConfig();
  c.OAuth2Scope = "api://siem/.default";
  cx_.siem.set(c);
  EXPECT_EQ(&getTokenCacheForScope(cx_, "api://siem/.default"), &getTokenCacheForScope(cx_, ""));
  server_.answer(200, tokenJSON("tok", 3600));
  auto h = getAuthorizationHeader(cx_, c, {});
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(*h, "Bearer tok");
  EXPECT_NE(server_.requests()[0].body.find("scope=api%3A%2F%2Fsiem%2F.default"),
            std::string::npos);
}

// The jthreads join when the inner block ends, so every slot of got is written before it is
// checked.
TEST_F(SIEMTokensTest, SimultaneousAsksForOneScopeMakeOneRequest) {
  server_.answer(200, tokenJSON("tok", 3600));
  std::vector<std::string> got(4);
  {
    std::vector<std::jthread> ts;
    // Each thread writes only its own slot g.
    for (auto& g : got) ts.emplace_back([&] { g = token(); });
  }
  for (const auto& g : got) EXPECT_EQ(g, "Bearer tok");
  EXPECT_EQ(server_.count(), 1u);
}

// Callers that wait for a refresh under way, and the refresh itself, end
// at their own stop; the others go on.
TEST_F(SIEMTokensTest, AStopEndsTokenWaitsAndTheRequest) {
  const std::string path = "/tenant-a/oauth2/v2.0/token";
  server_.answer(200, tokenJSON("tok", 3600));
  // Holding keeps the first token request pending, so later callers find a refresh already under
  // way.
  server_.hold(path);
  std::stop_source all;
  std::stop_source one;
  std::vector<std::string> got(4);
  std::vector<std::jthread> ts;
  ts.emplace_back([&] { got[0] = token(kSIEMScope, all.get_token()); });
  // Waiting for the first request to arrive makes the next callers waiters, not refreshers.
  ASSERT_TRUE(siemtest::waitUntil([&] { return server_.countOf(path) == 1; }));
  ts.emplace_back([&] { got[1] = token(kSIEMScope, one.get_token()); });
  ts.emplace_back([&] { got[2] = token(kSIEMScope, all.get_token()); });
  ts.emplace_back([&] { got[3] = token(); });  // no stop of its own
  // Stopping one ends only thread 1's wait, with "context canceled".
  one.request_stop();
  ts[1].join();
  EXPECT_EQ(got[1],
            "error: OAuth2 token refresh failed (scope=" + kSIEMScope + "): context canceled");
  // This stops thread 0, whose request is in flight, so its error wraps a transport failure, and
  // thread 2, a waiter, whose text matches thread 1's.
  all.request_stop();
  ts[0].join();
  ts[2].join();
  EXPECT_EQ(got[2], got[1]);
  EXPECT_NE(got[0].find("error: OAuth2 token refresh failed (scope=" + kSIEMScope +
                        "): token request failed: "),
            std::string::npos)
      << got[0];
  EXPECT_NE(got[0].find("context canceled"), std::string::npos) << got[0];
  // The caller without a stop refreshes in turn.
  ASSERT_TRUE(siemtest::waitUntil([&] { return server_.countOf(path) == 2; }));
  // Thread 3 became the refresher after thread 0 gave up; releasing the held request lets it
  // finish with the token.
  server_.release();
  ts[3].join();
  EXPECT_EQ(got[3], "Bearer tok");
}

// Four requests: each scope fetched once, then again after the clear.
TEST_F(SIEMTokensTest, ClearingForgetsEveryCache) {
  server_.answer(200, tokenJSON("tok", 3600));
  EXPECT_EQ(token(kSIEMScope), "Bearer tok");
  EXPECT_EQ(token("http://graph/.default"), "Bearer tok");
  clearAllTokenCaches(cx_);
  EXPECT_EQ(token(kSIEMScope), "Bearer tok");
  EXPECT_EQ(token("http://graph/.default"), "Bearer tok");
  EXPECT_EQ(server_.count(), 4u);
}

// The generation taken before the clear is older than the current one, so tokenForScopeWith
// returns its token but does not store it; the next token() fetches again (count 2) and stores
// that token, so the last call adds no request.
TEST_F(SIEMTokensTest, TokenOfSettingsOlderThanTheLastClearIsNotCached) {
  server_.answer(200, tokenJSON("tok", 3600));
  // A refresh that took its settings, then new settings were posted.
  const uint64_t generation = tokenCacheGeneration(cx_);
  SIEMConfig before = getSIEMConfig(cx_);
  clearAllTokenCaches(cx_);
  auto r = tokenForScopeWith(cx_, kSIEMScope, before, generation, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "Bearer tok");
  EXPECT_EQ(token(), "Bearer tok");
  EXPECT_EQ(server_.count(), 2u);  // the second use asked again
  EXPECT_EQ(token(), "Bearer tok");
  EXPECT_EQ(server_.count(), 2u);
}

// With neither OAuth settings nor AuthHeader the value is empty; a static header is returned as
// written, and the server is never contacted.
TEST_F(SIEMTokensTest, AuthorizationValueByMode) {
  SIEMConfig c = hookConfig();
  cx_.siem.set(c);
  EXPECT_EQ(*getAuthorizationHeader(cx_, c, {}), "");
  c.AuthHeader = "Splunk abc";
  EXPECT_EQ(*getAuthorizationHeader(cx_, c, {}), "Splunk abc");
  EXPECT_EQ(server_.count(), 0u);
}

}  // namespace
}  // namespace enterprise
