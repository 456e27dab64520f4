#include "scoring/match.h"

#include <gtest/gtest.h>

namespace scoring {
namespace {

using V = std::vector<std::string>;

std::optional<net::URL> parse(std::string_view s) {
  auto u = net::parseURL(s);
  if (!u.ok()) return std::nullopt;
  return *u;
}

TEST(MatchTest, EtldPlusOne) {
  struct Case {
    const char* host;
    const char* want;
  };
  const Case cases[] = {
      {"WWW.Example.CO.UK.", "example.co.uk"},
      {"a.b.example.com", "example.com"},
      {"co.uk", "co.uk"},
      {"COM", "com"},
      {"", ""},
      {"foo.github.io", "foo.github.io"},  // private section
      {"localhost", "localhost"},
  };
  for (const auto& c : cases) EXPECT_EQ(etldPlusOne(c.host), c.want) << c.host;
}

TEST(MatchTest, InList) {
  const std::vector<std::string> list = {"Example.com", "idp.test"};
  struct Case {
    const char* s;
    bool want;
  };
  const Case cases[] = {
      {"example.com", true},       {"LOGIN.EXAMPLE.COM", true}, {"notexample.com", false},
      {"example.com.evil", false}, {"idp.test", true},          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(inList(c.s, list), c.want) << c.s;
  EXPECT_FALSE(inList("example.com", {}));
}

TEST(MatchTest, HostHasSuffix) {
  struct Case {
    const char* host;
    std::vector<std::string> suffixes;
    bool want;
  };
  const Case cases[] = {
      {"app.corp.example.", {".CORP.EXAMPLE"}, true},
      {"corp.example", {".corp.example"}, true},
      {"mycorp.example", {"corp.example"}, false},
      {"a.gov", {"edu", "gov"}, true},
      {"a.gov", {}, false},
      {"a.gov", {"..gov"}, false},  // only one leading dot is dropped
  };
  for (const auto& c : cases) EXPECT_EQ(hostHasSuffix(c.host, c.suffixes), c.want) << c.host;
}

TEST(MatchTest, NormalizeAssetHost) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"  www.cdn-assets_example.com ", "cdn assets example com"},
      {"www.", ""},
      {"", ""},
      {"WWW", "www"},
      {"a..b", "a b"},
      {"wwwx.com", "wwwx com"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeAssetHost(c.in), c.want) << c.in;
}

TEST(MatchTest, IsBrandAssetAllowed) {
  EXPECT_TRUE(isBrandAssetAllowed("cdn.brand-assets.com", V{"  ", " Brand Assets "}));
  EXPECT_TRUE(isBrandAssetAllowed("cdn.brand-assets.com", V{"n b"}));  // spans two words
  EXPECT_FALSE(isBrandAssetAllowed("cdn.brand-assets.com", V{"other"}));
  EXPECT_FALSE(isBrandAssetAllowed("cdn.brand-assets.com", V{}));
  EXPECT_FALSE(isBrandAssetAllowed("www.", V{"w"}));
}

TEST(MatchTest, LooksLikeOAuth) {
  struct Case {
    const char* url;
    bool want;
  };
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

TEST(MatchTest, LooksLikeOidcAuthEndpoint) {
  struct Case {
    const char* url;
    bool coherent;
    int64_t markers;
  };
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

TEST(MatchTest, CountFederated) {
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

TEST(MatchTest, OAuthSameSite) {
  const std::vector<std::string> names = {"redirect_uri", "return_to"};
  struct Case {
    const char* name;
    const char* page;
    const char* url;
    bool want;
  };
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

TEST(MatchTest, FilePaths) {
  EXPECT_EQ(normalizeFilePath("/C:\\Users\\Me\\Doc.PDF"), "c:/users/me/doc.pdf");
  EXPECT_EQ(normalizeFilePath("/c"), "/c");
  EXPECT_EQ(normalizeFilePath("/tmp/x"), "/tmp/x");
  EXPECT_TRUE(isTrustedFilePath("/c:/users/me/doc.pdf", V{"C:\\Users\\Me"}));
  EXPECT_TRUE(isTrustedFilePath("/c:/users/meee/doc.pdf", V{"C:\\Users\\Me"}));  // plain prefix
  EXPECT_FALSE(isTrustedFilePath("/c:/users/me/doc.pdf", V{}));
  EXPECT_FALSE(isTrustedFilePath("", V{"c:"}));
  EXPECT_FALSE(isTrustedFilePath("/d:/x", V{"", "c:/"}));
  EXPECT_TRUE(isTrustedFilePath("/d:/x", V{"", "D:"}));
}

TEST(MatchTest, CloudStaticHosting) {
  struct Case {
    const char* host;
    bool cf, az, aws, gcp, cloudflare;
  };
  const Case cases[] = {
      {"site.pages.dev", true, false, false, false, true},
      {"api.workers.dev", false, false, false, false, true},
      {"x.azurestaticapps.net", false, true, false, false, false},
      {"x.azureedge.net", false, true, false, false, false},
      {"s3.us-east-1.amazonaws.com", false, false, true, false, false},
      {"s3-eu-west-1.amazonaws.com", false, false, true, false, false},
      {"bucket.s3.amazonaws.com", false, false, true, false, false},
      {"bucket.s3-website-us-east-1.amazonaws.com", false, false, true, false, false},
      {"d111.cloudfront.net", false, false, true, false, false},
      {"s3x.amazonaws.com", false, false, false, false, false},
      {"b.storage.googleapis.com", false, false, false, true, false},
      {"app.appspot.com", false, false, false, true, false},
      {"pages.dev", false, false, false, false, false},
      {"example.com", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const auto r = detectCloudStaticHosting(c.host);
    EXPECT_EQ(r.cf, c.cf) << c.host;
    EXPECT_EQ(r.az, c.az) << c.host;
    EXPECT_EQ(r.aws, c.aws) << c.host;
    EXPECT_EQ(r.gcp, c.gcp) << c.host;
    EXPECT_EQ(isCloudStaticHosting(c.host), c.cf || c.az || c.aws || c.gcp) << c.host;
    EXPECT_EQ(isCloudflareStatic(c.host), c.cloudflare) << c.host;
  }
  EXPECT_TRUE(isCloudflareStatic("SITE.PAGES.DEV"));
}

}  // namespace
}  // namespace scoring
