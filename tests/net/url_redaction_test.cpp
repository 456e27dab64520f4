#include "net/url_redaction.h"

#include <gtest/gtest.h>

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
      {"password", "https://user:hunter2@example.com/x", "https://user:xxxxx@example.com/x"},
      {"empty password", "https://user:@example.com/", "https://user:xxxxx@example.com/"},
      {"user only", "https://user@example.com/", "https://user@example.com/"},
      {"at sign in the path is not userinfo", "https://example.com/a:b@c",
       "https://example.com/a:b@c"},
      {"last at sign ends userinfo", "https://u:p@x@example.com/", "https://u:xxxxx@example.com/"},
      {"query secrets",
       "https://e.com/cb?code=abc&state=s1&access_token=t&id_token=i&refresh_token=r",
       "https://e.com/cb?code=REDACTED&state=s1&access_token=REDACTED&id_token=REDACTED&"
       "refresh_token=REDACTED"},
      {"more names", "https://e.com/?client_secret=a&password=b&token=c&sig=d&signature=e",
       "https://e.com/?client_secret=REDACTED&password=REDACTED&token=REDACTED&sig=REDACTED&"
       "signature=e"},
      {"name case and escapes", "https://e.com/?Access_Token=a&acc%65ss_token=b",
       "https://e.com/?Access_Token=REDACTED&acc%65ss_token=REDACTED"},
      {"empty value and bare name kept", "https://e.com/?code=&token",
       "https://e.com/?code=&token"},
      {"value with equals", "https://e.com/?sig=a=b&x=1", "https://e.com/?sig=REDACTED&x=1"},
      {"fragment parameters", "https://e.com/cb#access_token=t&token_type=bearer",
       "https://e.com/cb#access_token=REDACTED&token_type=bearer"},
      {"fragment route", "https://e.com/#/cb?id_token=abc&x=1",
       "https://e.com/#/cb?id_token=REDACTED&x=1"},
      {"question mark inside the fragment only", "https://e.com/p#a?code=1",
       "https://e.com/p#a?code=REDACTED"},
      {"both at once", "https://a:b@e.com/?token=t#code=c",
       "https://a:xxxxx@e.com/?token=REDACTED#code=REDACTED"},
      {"not a URL", "code=1 token=2", "code=1 token=2"},
      {"relative", "/cb?code=1", "/cb?code=REDACTED"},
      {"scheme-relative userinfo", "//u:p@e.com/", "//u:xxxxx@e.com/"},
      {"file URL untouched", "file:///C:/Users/me/a.html", "file:///C:/Users/me/a.html"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactURL(c.in), c.want) << c.name;
  }
}

// The HTTP client's errors show a password as Go does ("***"): only the
// parameters are redacted.
TEST(RedactURL, ParametersOnly) {
  EXPECT_EQ(redactURLParameters("https://u:***@e.com/h?sig=a&x=1#code=c"),
            "https://u:***@e.com/h?sig=REDACTED&x=1#code=REDACTED");
  EXPECT_EQ(redactURLParameters("https://u:pw@e.com/"), "https://u:pw@e.com/");
}

}  // namespace
}  // namespace net
