/*
 * Checks URL featurization against a table of reference values made outside this code. It then
 * pins the helpers Featurize builds on: undoing defanged dots, host and path extraction, entropy,
 * top-level domain lookup, keywords, byte Levenshtein, dotted quads and brand distance. The table
 * is read from the folder named by PELAGRIN_TESTDATA_DIR and compared with exact float equality.
 */
#include "urlmodel/features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace urlmodel {
namespace {

// Reads the string two hex digits at a time, and a trailing odd digit is dropped. A pair that is
// not hex makes std::stoi throw, which fails the test.
std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct Expected {
  std::string name;
  std::string url;
  Features features;
};

// testdata/urlmodel/features_expected.tsv, written by features_expected.go
// with Go's URL parser, strings and math: name, URL in hex, 14 float32 values
// in their shortest form (which reads back exactly).
std::vector<Expected> loadExpected() {
  // A missing file reads as no lines and yields an empty list, which the size check in the
  // reference test catches.
  std::ifstream in(std::string(PELAGRIN_TESTDATA_DIR) + "/urlmodel/features_expected.tsv");
  std::vector<Expected> out;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' are treated as comments.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // A malformed row is reported as a failure but skipped, so the other rows still run.
    if (cols.size() != 2 + kFeatureCount) {
      ADD_FAILURE() << "bad line: " << line;
      continue;
    }
    Expected e{cols[0], unhex(cols[1]), {}};
    // strtof reads each shortest-form value back to the identical float, which is what makes exact
    // comparison valid.
    for (size_t k = 0; k < kFeatureCount; ++k) e.features[k] = std::strtof(cols[2 + k].c_str(), nullptr);
    out.push_back(std::move(e));
  }
  return out;
}

TEST(FeaturizeTest, MatchesReferenceValuesExactly) {
  const auto cases = loadExpected();
  // This guards against an empty or truncated table passing with nothing checked.
  ASSERT_GE(cases.size(), 50u);
  for (const Expected& c : cases) {
    const Features got = Featurize(c.url);
    for (size_t k = 0; k < kFeatureCount; ++k) {
      EXPECT_EQ(got[k], c.features[k]) << c.name << ": feature " << k;
    }
  }
}

TEST(FeaturizeTest, DefangedURLsGiveThePlainFeatures) {
  const Features plain = Featurize("https://login.example.com/a.b");
  for (const char* u : {"https://login[.]example[.]com/a[.]b", "https://login(.)example(.)com/a(.)b",
                        "https://login{.}example{.}com/a{.}b", "  https://login[.]example(.)com/a{.}b\n"}) {
    EXPECT_EQ(Featurize(u), plain) << u;
  }
}

// The length 30 counts the whole string, the two ones are the digit in "example1" and the keyword
// "login", and 8 is the empty-host brand distance.
TEST(FeaturizeTest, UnparsableURLKeepsLengthDigitsAndKeyword) {
  // "%zz" is not an escape: the URL does not parse.
  const Features f = Featurize("https://login.example1.com/%zz");
  const Features want = {30, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 8, 0};
  EXPECT_EQ(f, want);
}

TEST(FeatureHelpersTest, NormalizeURL) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Whitespace is trimmed, including Unicode spaces. Defangs are replaced in one left-to-right
  // pass, so in "[.(.)]" only the inner "(.)" changes.
  const Case cases[] = {
      {"  a[.]b(.)c{.}d \t", "a.b.c.d"},
      {"[[.]]", "[.]"},  // one pass only
      {"\u3000x\u00a0", "x"},
      {"[.(.)]", "[..]"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeURL(c.in), c.want) << c.in;
}

TEST(FeatureHelpersTest, HostAndPath) {
  struct Case {
    const char* in;
    const char* host;
    const char* path;
  };
  // The host is lowered with userinfo, port and IPv6 brackets dropped. The path stays escaped, but
  // a raw space becomes %20. Without a scheme the whole string is the path, and an unparsable URL
  // gives two empty strings.
  const Case cases[] = {
      {"https://User@WWW.Example.COM:8080/A%20b?q#f", "www.example.com", "/A%20b"},
      {"https://example.com/a b", "example.com", "/a%20b"},
      {"https://[::1]:8/x", "::1", "/x"},
      {"example.com/x", "", "example.com/x"},
      {"https://example.com/%zz", "", ""},
      {"http://[::1", "", ""},
  };
  for (const Case& c : cases) {
    const HostPath hp = hostAndPath(c.in);
    EXPECT_EQ(hp.host, c.host) << c.in;
    EXPECT_EQ(hp.path, c.path) << c.in;
  }
}

TEST(FeatureHelpersTest, Entropy) {
  struct Case {
    const char* in;
    float want;  // as the feature stores it
  };
  // Entropy is in bits per character. For "aab" it is -(2/3·log2(2/3) + 1/3·log2(1/3)), about
  // 0.918.
  const Case cases[] = {
      {"", 0.0f},
      {"aaaa", 0.0f},
      {"ab", 1.0f},
      {"abcd", 2.0f},
      {"aab", 0.91829586f},
      // "é" is one character of two bytes: over a length of 3 bytes each
      // character has 1/3, so the fractions add to 2/3.
      {"a\u00e9", 1.0566417f},
      {"\xff\xfe", 0.0f},  // two invalid bytes: two U+FFFD, one character
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<float>(entropy(c.in)), c.want) << c.in;
}

TEST(FeatureHelpersTest, TLDAndAbusedSet) {
  // The result is the text after the last dot, or empty when there is no dot or nothing follows
  // it.
  EXPECT_EQ(tldOf("example.co"), "co");
  EXPECT_EQ(tldOf("a.b.c.xyz"), "xyz");
  EXPECT_EQ(tldOf("intranet"), "");
  EXPECT_EQ(tldOf(""), "");
  EXPECT_EQ(tldOf("example."), "");
  for (const char* t : {"top", "xyz", "zip", "click", "lol", "monster", "quest", "support", "work",
                        "rest", "kim", "cfd", "info", "link", "co", "buzz", "shop", "site"}) {
    EXPECT_TRUE(isAbusedTLD(t)) << t;
  }
  // Lookup is exact and case-sensitive: "TOP" and "tops" miss.
  for (const char* t : {"com", "", "TOP", "tops", "c"}) EXPECT_FALSE(isAbusedTLD(t)) << t;
}

// Matching finds a keyword anywhere and ignores case, beyond ASCII too. Separators or misspellings
// break a match.
TEST(FeatureHelpersTest, Keywords) {
  for (const char* u : {"LOGIN", "x/SignIn", "myaccount", "verify", "insecure", "sso", "Invoice",
                        "tracking", "billing", "trac\u212a"}) {
    EXPECT_TRUE(hasKeyword(u)) << u;
  }
  for (const char* u : {"", "log in", "sign-in", "acount", "ss0"}) EXPECT_FALSE(hasKeyword(u)) << u;
}

// Case is ignored, so "PayPal.com" is 0 from "paypal.com". The two-byte "é" against "e" costs one
// substitution plus one deletion.
TEST(FeatureHelpersTest, Levenshtein) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"", "", 0},          {"", "okta.com", 8},   {"okta.com", "", 8},
      {"PayPal.com", "paypal.com", 0},             {"paypa1.com", "paypal.com", 1},
      {"kitten", "sitting", 3},                    {"\u00e9", "e", 2},  // bytes, not characters
      {"flaw", "lawn", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(levenshtein(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(FeatureHelpersTest, DottedQuad) {
  // Four dot-separated runs of one to three ASCII digits, with no range check on each number. Any
  // other byte rejects the host.
  for (const char* h : {"1.2.3.4", "192.168.001.255", "999.999.999.999", "0.0.0.0"}) {
    EXPECT_TRUE(isDottedQuad(h)) << h;
  }
  for (const char* h : {"", "1.2.3", "1.2.3.4.5", "1234.1.1.1", "1.2.3.4.", ".1.2.3.4", "1..2.3",
                        "a.b.c.d", "1.2.3.4a", "\xd9\xa1.2.3.4"}) {
    EXPECT_FALSE(isDottedQuad(h)) << h;
  }
}

TEST(FeatureHelpersTest, BrandDistanceFeatures) {
  // Exact brand host: distance 0; an empty host: the shortest brand host's
  // length (8, "okta.com"); far hosts stop at 10.
  for (std::string_view brand : kBrandHosts) {
    const Features f = Featurize("https://" + std::string(brand) + "/");
    EXPECT_EQ(f[12], 0.0f) << brand;
    EXPECT_EQ(f[13], 1.0f) << brand;
  }
  EXPECT_EQ(Featurize("")[12], 8.0f);
  EXPECT_EQ(Featurize("")[13], 0.0f);
  EXPECT_EQ(Featurize("https://completely-unrelated-host-name.example/")[12], 10.0f);
}

}  // namespace
}  // namespace urlmodel
