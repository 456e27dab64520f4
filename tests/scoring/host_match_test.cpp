#include "scoring/host_match.h"

#include <gtest/gtest.h>

namespace scoring {
namespace {

using V = std::vector<std::string>;

TEST(HostMatchTest, EtldPlusOne) {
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

TEST(HostMatchTest, InList) {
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

TEST(HostMatchTest, HostHasSuffix) {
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

}  // namespace
}  // namespace scoring
