/*
 * Tests the push path. sanitizeUPN reduces a pushed text to a single UPN or rejects it.
 * applyIdentityPush merges a push of display name, UPN and source into the context's identity,
 * writes the identity file and returns the UPN it accepted. Before each case ApplyPush resets the
 * identity, removes the file and clears the log, so every case starts from the same base.
 */
#include "enterprise/identity/push.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/strings.h"
#include "enterprise/identity/identity_test_util.h"

namespace enterprise {
namespace {

TEST(SanitizeUPN, PushRules) {
  struct Case {
    const char* name;
    const char* pushed;
    const char* want;  // nullptr: rejected
  };
  const Case cases[] = {
      {"plain", "alice@contoso.com", "alice@contoso.com"},
      {"trimmed", " \t alice@contoso.com \n", "alice@contoso.com"},
      {"display form", "Alice Smith <alice@contoso.com>", "alice@contoso.com"},
      {"display form with blanks inside", "Alice < alice@contoso.com >", "alice@contoso.com"},
      {"semicolon list", "a@x.com; b@y.com", "a@x.com"},
      {"comma list", "a@x.com, b@y.com", "a@x.com"},
      {"semicolon before comma", "A <a@x.com>, B; c@z.com", "a@x.com"},
      {"empty", "", nullptr},
      {"blanks only", "   ", nullptr},
      {"no at", "alice", nullptr},
      {"two at", "a@b@c.com", nullptr},
      {"inner space", "al ice@contoso.com", nullptr},
      {"inner tab", "al\tice@contoso.com", nullptr},
      {"starts with at", "@contoso.com", nullptr},
      {"ends with at", "alice@", nullptr},
      {"machine account", "WS-01$@contoso.com", nullptr},
      {"dollar elsewhere", "a$b@contoso.com", "a$b@contoso.com"},
      {"empty first of list", "; a@x.com", nullptr},
      {"unclosed bracket", "Alice <alice@contoso.com", nullptr},
  };
  for (const auto& c : cases) {
    // Rejection is signalled by ok. The returned text is then empty, as checked in the first
    // branch.
    auto [upn, ok] = sanitizeUPN(c.pushed);
    if (c.want == nullptr) {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(upn, "") << c.name;
    } else {
      EXPECT_TRUE(ok) << c.name;
      EXPECT_EQ(upn, c.want) << c.name;
    }
  }
}

TEST_F(IdentityTest, ApplyPush) {
  struct Case {
    const char* name;
    identityPush push;
    const char* accepted;
    Identity want;
  };
  Identity base;
  base.DisplayName = "Detected";
  base.UserPrincipalName = "old@x.com";
  base.UPNResolutionPath = "lsa_logon_session";
  base.UPNResolvedAtMs = 42;
  // with copies base and applies one change, so each expected identity differs from base only in
  // the fields that change sets.
  auto with = [&](auto change) {
    Identity id = base;
    change(id);
    return id;
  };
  // A display-name push sets DisplayNameOverridden. An accepted UPN sets
  // UserPrincipalNameOverridden and resets UPNResolvedAtMs to 0. Its path comes from the third
  // field: "safelinks" gives extension_push_safelinks, while "SafeLinks" gives
  // extension_push_piggyback, so the match is case-sensitive. A rejected or empty push leaves base
  // unchanged.
  const Case cases[] = {
      {"display name only", {"Alice", "", ""}, "", with([](Identity& id) {
         id.DisplayName = "Alice";
         id.DisplayNameOverridden = true;
       })},
      {"safelinks", {"", "Alice <a@x.com>", "safelinks"}, "a@x.com", with([](Identity& id) {
         id.UserPrincipalName = "a@x.com";
         id.UserPrincipalNameOverridden = true;
         id.UPNResolutionPath = "extension_push_safelinks";
         id.UPNResolvedAtMs = 0;
       })},
      {"safelinks in another case", {"", "a@x.com", "SafeLinks"}, "a@x.com", with([](Identity& id) {
         id.UserPrincipalName = "a@x.com";
         id.UserPrincipalNameOverridden = true;
         id.UPNResolutionPath = "extension_push_piggyback";
         id.UPNResolvedAtMs = 0;
       })},
      {"machine upn rejected", {"", "PC$@x.com", ""}, "", base},
      {"nothing", {"", "", ""}, "", base},
  };
  for (const auto& c : cases) {
    // Each case starts from base with no file, so the file check below proves that this push alone
    // wrote it.
    cx_.identity.set(base);
    std::filesystem::remove(identityFile());
    log_.clear();
    EXPECT_EQ(applyIdentityPush(cx_, c.push), c.accepted) << c.name;
    EXPECT_EQ(getIdentity(cx_), c.want) << c.name;
    // Written on every push.
    EXPECT_EQ(enttest::contents(identityFile()), base::json::encodeIndent(c.want)) << c.name;
  }
  // The log was cleared before the last case, an empty push, and that push logs nothing. The extra
  // push below shows that a rejected UPN is logged with its pushed text quoted.
  EXPECT_TRUE(log_.lines().empty());
  applyIdentityPush(cx_, {"", "PC$@x.com", ""});
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{"[identity] rejected malformed UPN override: \"PC$@x.com\""});
}

}  // namespace
}  // namespace enterprise
