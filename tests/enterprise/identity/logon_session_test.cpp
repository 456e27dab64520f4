/*
 * Tests the logon-session helpers against the IdentityTest fakes: the LSA account filter, the
 * token helpers that go from a session id to a token handle and then to that token's SID and logon
 * LUID, the lookup that turns a LUID into a UPN and a down-level name, and the translation of a
 * down-level name to a UPN. Each helper returns a base::Result, so the tests check both the values
 * and the exact error texts, which carry the system call, its arguments and the system's message.
 */
#include "enterprise/identity/logon_session.h"

#include <gtest/gtest.h>

#include "enterprise/identity/identity_test_util.h"

namespace enterprise {
namespace {

// Empty names, names ending in "$" and the listed service names are filtered. A "$" that is not
// last, as in "a$b", does not filter the name.
TEST(LsaFilter, SystemAndMachineAccounts) {
  for (const char* n : {"", "WS-01$", "SYSTEM", "dwm-1", "Network Service"})
    EXPECT_TRUE(shouldFilterLsaIdentity(n)) << n;
  for (const char* n : {"ada", "a$b"}) EXPECT_FALSE(shouldFilterLsaIdentity(n)) << n;
}

TEST_F(IdentityTest, TokenHelpers) {
  // After this call session 1 yields token handle 7, whose user SID is "S-1-5-21-7" and whose
  // authentication id is the LUID {0x3e7, 2}.
  giveToken(1, 7, "S-1-5-21-7", {0x3e7, 2}, u"ada", u"CONTOSO", u"ada@contoso.com");
  EXPECT_EQ(*wtsAcquireSessionToken(*tokens_, 1), 7u);
  // Session 2 was never given a token, so the helper fails, and its message names
  // WTSQueryUserToken and the session number.
  auto none = wtsAcquireSessionToken(*tokens_, 2);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "WTSQueryUserToken(session=2) failed: A specified logon session does not exist.");

  EXPECT_EQ(*getTokenUserSID(*tokens_, 7), "S-1-5-21-7");
  // Handle 0 is treated as a nil token and rejected before any system query. Handle 8 was never
  // given, so it gets past that check and fails in the TokenStatistics query instead.
  EXPECT_EQ(getTokenUserSID(*tokens_, 0).error().message(), "getTokenUserSID: nil token");
  EXPECT_EQ((*getTokenAuthenticationId(*tokens_, 7)), (platform::winLUID{0x3e7, 2}));
  EXPECT_EQ(getTokenAuthenticationId(*tokens_, 0).error().message(),
            "getTokenAuthenticationId: nil token");
  EXPECT_EQ(getTokenAuthenticationId(*tokens_, 8).error().message(),
            "GetTokenInformation(TokenStatistics) failed: The handle is invalid.");
}

// The fake's answers are keyed by the LUID as (high, low): the lookup for {9, 0} reads the answer
// stored under (0, 9u), and the failure for {10, 3} prints "3:10". So the second member of the
// LUID is the high part.
TEST_F(IdentityTest, LogonSessionData) {
  struct Case {
    const char* name;
    std::u16string user, domain, upn;
    std::string wantUPN, wantDown;
  };
  const Case cases[] = {
      {"domain user", u"ada", u"CONTOSO", u"ada@contoso.com", "ada@contoso.com", "CONTOSO\\ada"},
      {"no domain", u"ada", u"", u"", "", "ada"},
      {"machine account", u"WS-01$", u"CONTOSO", u"ws01@contoso.com", "", "CONTOSO\\WS-01$"},
      {"system", u"SYSTEM", u"NT AUTHORITY", u"x@y", "", "NT AUTHORITY\\SYSTEM"},
      {"cut at NUL", std::u16string(u"ada\0x", 5), u"CONTOSO", std::u16string(u"a@b\0junk", 8),
       "a@b", "CONTOSO\\ada"},
  };
  for (const auto& c : cases) {
    // insert_or_assign replaces the previous case's answer under the same key, so each case sees
    // only its own texts.
    logon_->answers.insert_or_assign(std::pair(0, 9u),
                                     base::Result<std::optional<platform::LogonSessionTexts>>(
                                         platform::LogonSessionTexts{c.user, c.domain, c.upn}));
    auto r = lsaGetLogonSession(*logon_, {9, 0});
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->upn, c.wantUPN) << c.name;
    EXPECT_EQ(r->downLevelName, c.wantDown) << c.name;
  }
  // Nothing is stored under (3, 10), so the fake fails, and the message carries the NTSTATUS value
  // and its text.
  auto failed = lsaGetLogonSession(*logon_, {10, 3});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "LsaGetLogonSessionData(LUID=3:10) NTSTATUS=0xc000005f: A specified logon session does "
            "not exist. It "
            "may already have been terminated.");
  // A success with no texts stands for a null session-data pointer. lsaGetLogonSession turns it
  // into an error rather than an empty result.
  logon_->answers.insert_or_assign(
      std::pair(0, 11u), base::Result<std::optional<platform::LogonSessionTexts>>(std::nullopt));
  EXPECT_EQ(lsaGetLogonSession(*logon_, {11, 0}).error().message(),
            "LsaGetLogonSessionData returned nil pointer (LocalSystem session?)");
}

TEST_F(IdentityTest, NameTranslation) {
  names16_->answers.insert_or_assign(
      u"CONTOSO\\ada", base::Result<std::u16string>(std::u16string(u"ada@contoso.com\0", 16)));
  names16_->answers.insert_or_assign(u"CONTOSO\\empty",
                                     base::Result<std::u16string>(std::u16string()));
  // A kTranslateZeroSize error is reported as the probe returning zero required size, and
  // kTranslateFailed as the second TranslateNameW call failing. "CONTOSO\\nobody" has no answer,
  // so it fails in the probe.
  names16_->answers.insert_or_assign(u"CONTOSO\\zero", base::Result<std::u16string>(base::Error(
                                                           "", base::Code::kTranslateZeroSize)));
  names16_->answers.insert_or_assign(
      u"CONTOSO\\call",
      base::Result<std::u16string>(base::Error("Access is denied.", base::Code::kTranslateFailed)));
  struct Case {
    std::string in;
    std::string want;  // "error: ..." for a failure
  };
  // Names that are empty, that end in the separator, or that hold a NUL fail before any call.
  // Messages quote the samName with escapes, so one backslash shows as two and a NUL shows as
  // \x00.
  const Case cases[] = {
      {"CONTOSO\\ada", "ada@contoso.com"},
      {"", "error: translateNameToUPN: empty or malformed samName=\"\""},
      {"CONTOSO\\", "error: translateNameToUPN: empty or malformed samName=\"CONTOSO\\\\\""},
      {std::string("a\0b", 3),
       "error: translateNameToUPN: UTF16PtrFromString(\"a\\x00b\"): invalid argument"},
      {"CONTOSO\\nobody",
       "error: TranslateNameW probe failed for samName=\"CONTOSO\\\\nobody\": No mapping between "
       "account names and "
       "security IDs was done."},
      {"CONTOSO\\zero",
       "error: TranslateNameW probe returned zero required size for samName=\"CONTOSO\\\\zero\""},
      {"CONTOSO\\call",
       "error: TranslateNameW failed for samName=\"CONTOSO\\\\call\": Access is denied."},
      {"CONTOSO\\empty",
       "error: TranslateNameW returned empty UPN for samName=\"CONTOSO\\\\empty\""},
  };
  for (const auto& c : cases) {
    auto r = translateNameToUPN(*names16_, c.in);
    EXPECT_EQ(r ? *r : "error: " + r.error().message(), c.want) << c.in;
  }
  // The malformed names never reach the system.
  EXPECT_EQ(names16_->calls().size(), 5u);
}

}  // namespace
}  // namespace enterprise
