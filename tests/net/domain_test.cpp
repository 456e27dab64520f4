#include "net/domain.h"

#include <gtest/gtest.h>

namespace net {
namespace {

TEST(EtldPlusOneTest, Table) {
  struct Case {
    const char* host;
    const char* want;
  } cases[] = {
      {"www.example.com", "example.com"},
      {"example.com", "example.com"},
      {"WWW.Example.CO.UK.", "example.co.uk"},
      {"a.b.example.co.uk", "example.co.uk"},
      {"co.uk", "co.uk"},            // itself a public suffix
      {"com", "com"},
      {"COM.", "com"},
      {"", ""},
      {".", ""},
      {"a..example.com", "a..example.com"},  // empty label
      {".example.com", ".example.com"},
      {"example.com..", "example.com."},  // only one trailing dot is dropped
      {"foo.github.io", "foo.github.io"},  // private section
      {"github.io", "github.io"},
      {"evil.pages.dev", "evil.pages.dev"},
      {"x.y.s3.amazonaws.com", "y.s3.amazonaws.com"},
      {"a.b.c.kawasaki.jp", "b.c.kawasaki.jp"},  // wildcard rule
      {"www.city.kawasaki.jp", "city.kawasaki.jp"},  // exception rule
      {"login.host.unknowntld", "host.unknowntld"},  // default rule
      {"a.b.xn--p1ai", "b.xn--p1ai"},
      {"127.0.0.1", "0.1"},  // an address reads as labels, as Go's list lookup does
      {"localhost", "localhost"},
  };
  for (const auto& c : cases) EXPECT_EQ(etldPlusOne(c.host), c.want) << c.host;
}

}  // namespace
}  // namespace net
