#include "net/url.h"

#include <gtest/gtest.h>

#include "net/go_table.h"

namespace net {
namespace {

// testdata/url/expected.txt, made by testdata/url/gen.go from Go's net/url.
const std::vector<nettest::GoRow>& expected() {
  static const auto rows = nettest::loadGoTable(PELAGRIN_TESTDATA_DIR "/url/expected.txt");
  return rows;
}

std::string flag(bool b) { return b ? "1" : "0"; }

TEST(URLGoTable, DataIsPresent) { ASSERT_GT(expected().size(), 100u); }

// Go's URL.Redacted (a password as "xxxxx") and URL.RequestURI.
TEST(URLGoTable, RedactedAndRequestURI) {
  int n = 0;
  for (const auto& row : expected()) {
    if (row[0] != "forms") continue;
    ++n;
    auto u = parseURL(row[1]);
    ASSERT_TRUE(u.ok()) << row[1];
    EXPECT_EQ(u->redacted(), row[2]) << row[1];
    EXPECT_EQ(u->requestURI(), row[3]) << row[1];
  }
  EXPECT_GT(n, 50);
}

TEST(URLGoTable, Parse) {
  int n = 0;
  for (const auto& row : expected()) {
    if (row[0] != "parse") continue;
    ++n;
    const std::string& in = row[1];
    auto u = parseURL(in);
    if (row[2] == "err") {
      ASSERT_FALSE(u.ok()) << in;
      EXPECT_EQ(u.error().message(), row[3]) << in;
      continue;
    }
    ASSERT_TRUE(u.ok()) << in << ": " << u.error().message();
    ASSERT_EQ(row.size(), 21u);
    EXPECT_EQ(u->scheme, row[3]) << in;
    EXPECT_EQ(u->opaque, row[4]) << in;
    EXPECT_EQ(flag(u->user.has_value()), row[5]) << in;
    EXPECT_EQ(u->user ? u->user->username : "", row[6]) << in;
    EXPECT_EQ(u->user ? u->user->password : "", row[7]) << in;
    EXPECT_EQ(flag(u->user && u->user->passwordSet), row[8]) << in;
    EXPECT_EQ(u->host, row[9]) << in;
    EXPECT_EQ(u->hostname(), row[10]) << in;
    EXPECT_EQ(u->port(), row[11]) << in;
    EXPECT_EQ(u->path, row[12]) << in;
    EXPECT_EQ(u->rawPath, row[13]) << in;
    EXPECT_EQ(u->escapedPath(), row[14]) << in;
    EXPECT_EQ(u->rawQuery, row[15]) << in;
    EXPECT_EQ(flag(u->forceQuery), row[16]) << in;
    EXPECT_EQ(u->fragment, row[17]) << in;
    EXPECT_EQ(u->rawFragment, row[18]) << in;
    EXPECT_EQ(u->string(), row[19]) << in;
    EXPECT_EQ(flag(u->omitHost), row[20]) << in;
  }
  EXPECT_GT(n, 50);
}

TEST(URLGoTable, ParseRequestURI) {
  for (const auto& row : expected()) {
    if (row[0] != "request") continue;
    const std::string& in = row[1];
    auto u = parseRequestURI(in);
    if (row[2] == "err") {
      ASSERT_FALSE(u.ok()) << in;
      EXPECT_EQ(u.error().message(), row[3]) << in;
      continue;
    }
    ASSERT_TRUE(u.ok()) << in << ": " << u.error().message();
    EXPECT_EQ(u->scheme, row[3]) << in;
    EXPECT_EQ(u->host, row[4]) << in;
    EXPECT_EQ(u->path, row[5]) << in;
    EXPECT_EQ(u->rawQuery, row[6]) << in;
  }
}

TEST(URLGoTable, ParseQueryAndEncode) {
  for (const auto& row : expected()) {
    if (row[0] != "query") continue;
    const std::string& in = row[1];
    std::optional<base::Error> err;
    Values v = parseQuery(in, &err);
    EXPECT_EQ(v.encode(), row[2]) << in;
    EXPECT_EQ(err ? err->message() : "", row[3]) << in;
    EXPECT_EQ(v.get("a"), row[4]) << in;
    EXPECT_EQ(std::to_string(v.map().size()), row[5]) << in;
  }
}

TEST(URLGoTable, Escapes) {
  for (const auto& row : expected()) {
    if (row[0] != "escape") continue;
    const std::string& in = row[1];
    EXPECT_EQ(queryEscape(in), row[2]) << in;
    EXPECT_EQ(pathEscape(in), row[3]) << in;
    auto qu = queryUnescape(in);
    EXPECT_EQ(qu.ok() ? *qu : "", row[4]) << in;
    EXPECT_EQ(qu.ok() ? "" : qu.error().message(), row[5]) << in;
    auto pu = pathUnescape(in);
    EXPECT_EQ(pu.ok() ? *pu : "", row[6]) << in;
    EXPECT_EQ(pu.ok() ? "" : pu.error().message(), row[7]) << in;
  }
}

TEST(ValuesTest, EditingAndEncodingSortsKeys) {
  Values v;
  v.add("scope", "s");
  v.add("client_id", "id 1");
  v.add("grant_type", "client_credentials");
  v.add("client_secret", "a&b=c");
  EXPECT_EQ(v.encode(),
            "client_id=id+1&client_secret=a%26b%3Dc&grant_type=client_credentials&scope=s");
  v.add("scope", "t");
  EXPECT_EQ(v.values("scope").size(), 2u);
  EXPECT_EQ(v.get("scope"), "s");
  v.set("scope", "u");
  EXPECT_EQ(v.values("scope"), std::vector<std::string>{"u"});
  v.del("scope");
  EXPECT_FALSE(v.has("scope"));
  EXPECT_EQ(v.get("missing"), "");
  EXPECT_TRUE(Values().encode().empty());
}

TEST(URLTest, QueryOfParsedURLReadsAsFarAsItParses) {
  auto u = parseURL("https://idp.example/auth?state=s&scope=&bad=%zz&x;y=1");
  ASSERT_TRUE(u.ok());
  Values q = u->query();
  EXPECT_TRUE(q.has("state"));
  EXPECT_TRUE(q.has("scope"));
  EXPECT_EQ(q.get("scope"), "");
  EXPECT_FALSE(q.has("bad"));
  EXPECT_FALSE(q.has("x;y"));
}

TEST(URLTest, ErrorWrapsTheCause) {
  auto u = parseURL("http://[::1");
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().message(), "parse \"http://[::1\": missing ']' in host");
  ASSERT_NE(u.error().cause(), nullptr);
  EXPECT_EQ(u.error().cause()->message(), "missing ']' in host");
}

}  // namespace
}  // namespace net
