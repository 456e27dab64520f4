/*
 * Checks the loopback guard's two predicates, hostHeaderAllowed and originAllowed, each against a
 * table of inputs and expected verdicts; a failure prints the input that gave it.
 */
#include "net/http/loopback_guard.h"

#include <gtest/gtest.h>

namespace net {
namespace {

// Per the table, IP literals and localhost in any case pass, with or without a numeric port, IPv6
// only in brackets; a trailing dot, the short form 127.1, or a name merely beginning with an
// allowed host is refused.
TEST(LoopbackGuardTest, HostTable) {
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:8787", true},
      {"10.1.2.3:80", true},
      {"localhost", true},
      {"LocalHost:8787", true},
      {"[::1]", true},
      {"[::1]:8787", true},
      {"[fe80::1%25en0]:1", true},
      {"", false},
      {"evil.example", false},
      {"evil.example:8787", false},
      {"localhost.evil.example", false},
      {"127.0.0.1.nip.io", false},
      {"localhost.", false},
      {"::1", false},
      {"[::1", false},
      {"[::1]x", false},
      {"127.0.0.1:80x", false},
      {"127.1", false},
      {"[evil.example]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hostHeaderAllowed(c.host), c.allowed) << c.host;
}

// Only an extension scheme in any letter case, then :// and a non-empty rest, passes; web,
// loopback http and null origins are refused.
TEST(LoopbackGuardTest, OriginTable) {
  struct Case {
    const char* origin;
    bool allowed;
  } cases[] = {
      {"chrome-extension://abcdefghijklmnop", true},
      {"moz-extension://0d9f3c1e-1111-2222-3333-444455556666", true},
      {"safari-web-extension://ABCD", true},
      {"extension://abc", true},
      {"Chrome-Extension://abc", true},
      {"chrome-extension://", false},
      {"https://evil.example", false},
      {"http://127.0.0.1:8787", false},
      {"null", false},
      {"", false},
      {"chrome-extension:abc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(originAllowed(c.origin), c.allowed) << c.origin;
}

}  // namespace
}  // namespace net
