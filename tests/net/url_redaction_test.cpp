#include "net/url_redaction.h"

#include <gtest/gtest.h>

#include <string>

namespace net {
namespace {

TEST(RedactURL, Table) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"nothing to hide", "https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"password", "https://user:hunter2@example.com/x", "https://xxxxx@example.com/x"},
      {"empty password", "https://user:@example.com/", "https://xxxxx@example.com/"},
      {"user only", "https://ghp_TOKEN@example.com/", "https://xxxxx@example.com/"},
      {"empty userinfo", "https://@example.com/", "https://@example.com/"},
      {"at sign in the path is not userinfo", "https://example.com/a:b@c",
       "https://example.com/a:b@c"},
      {"last at sign ends userinfo", "https://u:p@x@example.com/", "https://xxxxx@example.com/"},
      {"query secrets",
       "https://e.com/cb?code=abc&state=s1&access_token=t&id_token=i&refresh_token=r",
       "https://e.com/cb?code=REDACTED&state=s1&access_token=REDACTED&id_token=REDACTED&"
       "refresh_token=REDACTED"},
      {"name case and escapes", "https://e.com/?Access_Token=a&acc%65ss_token=b",
       "https://e.com/?Access_Token=REDACTED&acc%65ss_token=REDACTED"},
      {"empty value and bare name kept", "https://e.com/?code=&token",
       "https://e.com/?code=&token"},
      {"value with equals", "https://e.com/?sig=a=b&x=1", "https://e.com/?sig=REDACTED&x=1"},
      {"fragment parameters", "https://e.com/cb#access_token=t&token_type=bearer",
       "https://e.com/cb#access_token=REDACTED&token_type=REDACTED"},
      {"fragment route", "https://e.com/#/cb?id_token=abc&x=1",
       "https://e.com/#/cb?id_token=REDACTED&x=1"},
      {"question mark inside the fragment only", "https://e.com/p#a?code=1",
       "https://e.com/p#a?code=REDACTED"},
      {"both at once", "https://a:b@e.com/?token=t#code=c",
       "https://xxxxx@e.com/?token=REDACTED#code=REDACTED"},
      {"not a URL", "code=1 token=2", "code=1 token=2"},
      {"relative", "/cb?code=1", "/cb?code=REDACTED"},
      {"scheme-relative userinfo", "//u:p@e.com/", "//xxxxx@e.com/"},
      {"file URL untouched", "file:///C:/Users/me/a.html", "file:///C:/Users/me/a.html"},
      {"empty", "", ""},
      // A URL inside a parameter value: its secrets are cut out of the
      // encoded text, which is otherwise kept as written.
      {"encoded redirect target",
       "https://idp.example/login?next=https%3A%2F%2Fapp.example%2Fcb%3Fcode%3DABC%26x%3D1&y=2",
       "https://idp.example/login?next=https%3A%2F%2Fapp.example%2Fcb%3Fcode%3DREDACTED%26x%3D1&"
       "y=2"},
      {"safe-links wrapper with a password in the target",
       "https://eur.safelinks.example/?url=https%3A%2F%2Fu%3Apw%40evil.test%2F&data=05",
       "https://eur.safelinks.example/?url=https%3A%2F%2Fxxxxx%40evil.test%2F&data=05"},
      {"unencoded nested URL", "https://a.example/r?to=https://b.example/?session=S1",
       "https://a.example/r?to=https://b.example/?session=REDACTED"},
      {"twice encoded",
       "https://a.example/?u=https%3A%2F%2Fb.example%2F%3Fv%3Dhttps%253A%252F%252Fc.example%252F%"
       "253Ftoken%253DT",
       "https://a.example/?u=https%3A%2F%2Fb.example%2F%3Fv%3Dhttps%253A%252F%252Fc.example%252F%"
       "253Ftoken%253DREDACTED"},
      // Graph's search phrase: the link in double quotes, inner quotes and
      // backslashes escaped, the whole a query component.
      {"search phrase",
       "https://graph.example/v1.0/users/ada%40contoso.com/"
       "messages?$search=%22https%3A%2F%2Fevil.test%2Flogin%3Fcode%3DC1%26a%3D%5C%22b%26pwd%3DP1%"
       "22&$top=10",
       "https://graph.example/v1.0/users/ada%40contoso.com/"
       "messages?$search=%22https%3A%2F%2Fevil.test%2Flogin%3Fcode%3DREDACTED%26a%3D%5C%22b%26pwd%"
       "3DREDACTED%22&$top=10"},
      {"a blank inside a nested URL does not end it",
       "https://g.example/?$search=%22https%3A%2F%2Fe.test%2F%3Fa%3Db+c%26token%3DT%22",
       "https://g.example/?$search=%22https%3A%2F%2Fe.test%2F%3Fa%3Db+c%26token%3DREDACTED%22"},
      {"percent text without a URL is left", "https://e.com/?q=100%25+sure",
       "https://e.com/?q=100%25+sure"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactURL(c.in), c.want) << c.name;
  }
}

// The one rule for secret parameter names: each word of the name, and the
// eight whole names; the near misses hold a secret word inside a longer one.
TEST(RedactURL, SecretParameterNames) {
  const char* secret[] = {
      "token",
      "secret",
      "password",
      "passwd",
      "pwd",
      "key",
      "apikey",
      "sig",
      "signature",
      "code",
      "auth",
      "session",
      "credential",
      "credentials",
      "access_token",
      "id_token",
      "refresh_token",
      "client_secret",
      "api_key",
      "accessToken",
      "X-Amz-Signature",
      "X-Amz-Credential",
      "sessionId",
      "client.secret",
      "db-password",
      "AUTH",
      "x_API_KEY",
      "%61pi_key",
      "appKey",
      "sigv4.sig",
  };
  for (const char* name : secret) {
    EXPECT_TRUE(isSecretParameterName(name)) << name;
    const std::string url = std::string("https://e.com/?") + name + "=s3cr3t&q=1";
    EXPECT_EQ(redactURL(url), std::string("https://e.com/?") + name + "=REDACTED&q=1") << name;
  }
  const char* kept[] = {
      "keyword", "monkey", "zipcode", "author", "unicode", "state",   "q",          "",
      "KEYWORD", "Author", "tokens",  "sigma",  "passkey", "APIKeys", "x-amz-date",
  };
  for (const char* name : kept) {
    EXPECT_FALSE(isSecretParameterName(name)) << name;
    const std::string url = std::string("https://e.com/?") + name + "=v";
    EXPECT_EQ(redactURL(url), url) << name;
  }
}

TEST(RedactURL, EveryURLInText) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"client error", R"(Get "https://u:p@h.example/a?token=T&x=1": context deadline exceeded)",
       R"(Get "https://xxxxx@h.example/a?token=REDACTED&x=1": context deadline exceeded)"},
      {"two URLs",
       R"(Post "http://a.example/?sig=S": stopped after 10 redirects to "http://b.example/?code=C")",
       R"(Post "http://a.example/?sig=REDACTED": stopped after 10 redirects to )"
       R"("http://b.example/?code=REDACTED")"},
      {"command line",
       R"("C:\Program Files\chrome.exe" --remote-debugging-port=9222 --app=https://x.example/?auth=A1 )"
       R"("https://y.example/p?apikey=K1&q=1")",
       R"("C:\Program Files\chrome.exe" --remote-debugging-port=9222 --app=https://x.example/?auth=REDACTED )"
       R"("https://y.example/p?apikey=REDACTED&q=1")"},
      {"escaped quote inside the URL keeps it going", R"(url "https://x.example/?pwd=a\"b" end)",
       R"(url "https://x.example/?pwd=REDACTED" end)"},
      {"no URL", "token=abc code=1", "token=abc code=1"},
      {"scheme text without a URL", "://?token=1", "://?token=1"},
      {"URL at the end", "see https://x.example/#access_token=A",
       "see https://x.example/#access_token=REDACTED"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactURLsInText(c.in), c.want) << c.name;
  }
}

}  // namespace
}  // namespace net
