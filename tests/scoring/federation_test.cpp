/*
 * Tests the URL checks that spot OAuth and OIDC sign-in requests, the count of federated sign-in
 * signals and the same-site test for OAuth redirects. Each check also takes nullptr and answers
 * false or zero.
 */
#include "scoring/federation.h"

#include <gtest/gtest.h>

namespace scoring {
namespace {

using V = std::vector<std::string>;

// Returns nullopt when net::parseURL fails, so each row asserts that the URL parsed before using
// it.
std::optional<net::URL> parse(std::string_view s) {
  auto u = net::parseURL(s);
  if (!u.ok()) return std::nullopt;
  return *u;
}

TEST(FederationTest, LooksLikeOAuth) {
  struct Case {
    const char* url;
    bool want;
  };
  // A true result needs two distinct OAuth parameter names in the query. A name counts even
  // without a value, and state given twice still counts once.
  const Case cases[] = {
      {"https://e.com/?state=1", false},
      {"https://e.com/?state=1&scope=", true},
      {"https://e.com/?client_id&prompt", true},
      {"https://e.com/?state=1&state=2", false},
      {"https://e.com/", false},
  };
  for (const auto& c : cases) {
    auto u = parse(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(looksLikeOAuth(&*u), c.want) << c.url;
  }
  EXPECT_FALSE(looksLikeOAuth(nullptr));
}

TEST(FederationTest, LooksLikeOidcAuthEndpoint) {
  struct Case {
    const char* url;
    bool coherent;
    int64_t markers;
  };
  // markers counts the OIDC parameters present. The three core parameters alone give 3 markers and
  // no coherence, while adding state, or scope holding OpenID in mixed case, gives 4 and a
  // coherent request. nonce and the two code_challenge parameters give 3 markers but no coherence.
  const Case cases[] = {
      {"https://e.com/a?response_type=code&client_id=1&redirect_uri=x", false, 3},
      {"https://e.com/a?response_type=code&client_id=1&redirect_uri=x&scope=OpenID+profile", true,
       4},
      {"https://e.com/a?response_type=code&client_id=1&redirect_uri=x&state=s", true, 4},
      {"https://e.com/a?nonce=1&code_challenge=2&code_challenge_method=S256", false, 3},
      {"https://e.com/a", false, 0},
  };
  for (const auto& c : cases) {
    auto u = parse(c.url);
    ASSERT_TRUE(u) << c.url;
    const auto r = looksLikeOidcAuthEndpoint(&*u);
    EXPECT_EQ(r.coherent, c.coherent) << c.url;
    EXPECT_EQ(r.markers, c.markers) << c.url;
  }
  const auto none = looksLikeOidcAuthEndpoint(nullptr);
  EXPECT_FALSE(none.coherent);
  EXPECT_EQ(none.markers, 0);
}

// Each of the first four flags set below adds one, and FederatedMSButton adds nothing, so five set
// flags give 4.
TEST(FederationTest, CountFederated) {
  records::PageSignals s;
  EXPECT_EQ(countFederated(nullptr), 0);
  EXPECT_EQ(countFederated(&s), 0);
  s.FederatedGoogleButton = true;
  s.FederatedGoogleGIS = true;
  s.OAuthGoogle = true;
  s.FederatedAppleButton = true;
  s.FederatedMSButton = true;  // not counted
  EXPECT_EQ(countFederated(&s), 4);
}

TEST(FederationTest, OAuthSameSite) {
  const std::vector<std::string> names = {"redirect_uri", "return_to"};
  struct Case {
    const char* name;
    const char* page;
    const char* url;
    bool want;
  };
  // Each listed parameter name is tried in turn, and its value is decoded and parsed. A match
  // needs the value's host to share the page's registrable domain, so a sibling sub-domain with a
  // port matches. An empty value, a value that does not parse or a path with no host gives no
  // match, and the next name is tried.
  const Case cases[] = {
      {"absolute on a sibling sub-domain with a port", "example.com",
       "https://login.example.com/a?redirect_uri=https%3A%2F%2Fapp.example.com%3A8443%2Fcb", true},
      {"other site", "example.com", "https://login.example.com/a?redirect_uri=https://evil.test/",
       false},
      {"does not parse", "example.com",
       "https://login.example.com/a?redirect_uri=http%3A%2F%2F%5B%3A%3A1", false},
      {"second name matches", "example.com",
       "https://login.example.com/a?redirect_uri=&return_to=https://www.example.com/", true},
      // A relative redirect carries no host: it proves nothing, even on a
      // page whose own registrable domain is empty.
      {"relative redirect on a page without a domain", "", "file:///x.html?redirect_uri=/cb",
       false},
      {"relative redirect", "example.com", "https://example.com/a?redirect_uri=/cb", false},
  };
  for (const auto& c : cases) {
    auto u = parse(c.url);
    ASSERT_TRUE(u) << c.name;
    EXPECT_EQ(oauthSameSite(c.page, &*u, names), c.want) << c.name;
  }
  EXPECT_FALSE(oauthSameSite("example.com", nullptr, names));
}

}  // namespace
}  // namespace scoring
