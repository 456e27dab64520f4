/*
 * Tests the session helpers over the fake WTS sessions. largeIntToTime turns counts of 100 ns
 * since 1601 into base::Time. wtsQueryString decodes UTF-16 session texts to UTF-8.
 * queryWTSLogonTime reads a session's logon time. detectViaWTS walks the sessions for the first
 * usable user name. wtsSelectActiveSession picks the session the UPN waterfall uses. Both session
 * walks fail with the enumeration error when the session list cannot be read.
 */
#include "enterprise/identity/sessions.h"

#include <gtest/gtest.h>

#include "enterprise/identity/identity_test_util.h"

namespace enterprise {
namespace {

// 2025-12-15T12:00:00Z and one second later, as the system counts.
constexpr int64_t kLogon = 134'102'736'000'000'000;
// One second is 10'000'000 ticks of 100 ns.
constexpr int64_t kLater = kLogon + 10'000'000;
// 1970-01-01T00:00:00Z: a logon time like any other.
constexpr int64_t kUnixEpoch = 116'444'736'000'000'000;

// A count of 0 means no time. 1601 and 1970 are 116'444'736'000'000'000 ticks apart, so that count
// maps to Unix 0, and one tick more is 100 ns. kLogon minus that offset is 17'658'000'000'000'000
// ticks, which is 1'765'800'000 s. The values past 2262, where int64 nanoseconds since 1970 run
// out, show the result is not bound to that range.
TEST(LargeIntToTime, FromThe1601Epoch) {
  EXPECT_TRUE(largeIntToTime(0).isZero());
  EXPECT_EQ(largeIntToTime(116'444'736'000'000'000).unixNano(), 0);
  EXPECT_EQ(largeIntToTime(116'444'736'000'000'001).unixNano(), 100);
  EXPECT_EQ(largeIntToTime(kLogon), base::Time::unix(1'765'800'000, 0));
  // Past 2262 and up to the last value (in the year 30828).
  EXPECT_EQ(largeIntToTime(441'481'536'000'000'000), base::Time::unix(32'503'680'000, 0));
  EXPECT_EQ(base::formatRFC3339(largeIntToTime(INT64_MAX), true, true),
            "30828-09-14T02:48:05.4775807Z");
  // Only a raw 0 means unknown. A logon exactly at the Unix epoch is a real time.
  EXPECT_FALSE(largeIntToTime(kUnixEpoch).isZero());
}

// Names are matched case-insensitively. "DWM-" and "UMFD-" count only with a number after them, so
// bare "dwm" and names such as "systemd" or "local" do not.
TEST(SystemAccounts, ByLowerCasedName) {
  for (const char* n :
       {"SYSTEM", "system", "Local Service", "NETWORK SERVICE", "DWM-1", "umfd-3", "UMFD-0"}) {
    EXPECT_TRUE(isSystemAccount(n)) << n;
  }
  for (const char* n : {"ada", "systemd", "dwm", "local", ""})
    EXPECT_FALSE(isSystemAccount(n)) << n;
}

// Raw answers are byte strings of UTF-16. The single byte "x" decodes to "", and the five bytes
// "a\0b\0c" give the units "a" and "b", with the odd byte dropped. Session 3 has no answer, and
// its error message carries the session id and the numeric info class.
TEST_F(IdentityTest, SessionTexts) {
  sessions_->setText(1, platform::kSessionUserName, u"J\u00f6rg");
  sessions_->answers.insert_or_assign({1, platform::kSessionDomainName},
                                      base::Result<std::string>(std::string("x")));
  sessions_->answers.insert_or_assign(
      {2, platform::kSessionUserName},
      base::Result<std::string>(std::string("a\0b\0c", 5)));  // odd size
  EXPECT_EQ(*wtsQueryString(*sessions_, 1, platform::kSessionUserName), "J\xc3\xb6rg");
  EXPECT_EQ(*wtsQueryString(*sessions_, 1, platform::kSessionDomainName), "");  // one byte
  EXPECT_EQ(*wtsQueryString(*sessions_, 2, platform::kSessionUserName), "ab");
  auto failed = wtsQueryString(*sessions_, 3, platform::kSessionUserName);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "WTSQuerySessionInformationW(3, 5) failed: The parameter is incorrect.");
}

// A logon-time answer the helper cannot use, or a failed query, yields the zero time rather than
// an error.
TEST_F(IdentityTest, LogonTimeNeedsTheWholeRecord) {
  sessions_->setLogonTime(1, kLogon);
  sessions_->setLogonTime(2, kLogon, 215);
  EXPECT_EQ(queryWTSLogonTime(*sessions_, 1), base::Time::unix(1'765'800'000, 0));
  EXPECT_TRUE(queryWTSLogonTime(*sessions_, 2).isZero());
  EXPECT_TRUE(queryWTSLogonTime(*sessions_, 3).isZero());  // the query fails
}

// Session states 0 and 1 are taken and 4 is skipped. A "WORKGROUP" domain in any case, "nt
// authority" or an empty domain gives the bare user name. System accounts and empty user names are
// skipped, and the first suitable session wins. With no sessions the walk succeeds with "".
TEST_F(IdentityTest, LoggedOnUserWalk) {
  struct Session {
    uint32_t id;
    uint32_t state;
    std::u16string user, domain;
  };
  struct Case {
    const char* name;
    std::vector<Session> sessions;
    std::string want;
  };
  const Case cases[] = {
      {"domain user", {{1, 0, u"ada", u"CONTOSO"}}, "CONTOSO\\ada"},
      {"connected counts", {{1, 1, u"ada", u"CONTOSO"}}, "CONTOSO\\ada"},
      {"other states skipped", {{1, 4, u"ada", u"CONTOSO"}}, ""},
      {"workgroup any case", {{1, 0, u"ada", u"WorkGroup"}}, "ada"},
      {"nt authority", {{1, 0, u"ada", u"nt authority"}}, "ada"},
      {"no domain", {{1, 0, u"ada", u""}}, "ada"},
      {"system accounts skipped",
       {{0, 0, u"SYSTEM", u"NT AUTHORITY"},
        {1, 0, u"DWM-1", u"Window Manager"},
        {2, 0, u"UMFD-1", u""},
        {3, 0, u"", u"X"},
        {4, 0, u"grace", u"FABRIKAM"}},
       "FABRIKAM\\grace"},
      {"first suitable wins", {{1, 0, u"ada", u"A"}, {2, 0, u"bob", u"B"}}, "A\\ada"},
      {"nobody", {}, ""},
  };
  for (const auto& c : cases) {
    sessions_->entries.clear();
    // Answers are cleared as well as entries, so texts stored by one case cannot answer for a
    // session of the next.
    sessions_->answers.clear();
    for (const auto& s : c.sessions) {
      sessions_->entries.push_back({s.id, s.state});
      sessions_->setText(s.id, platform::kSessionUserName, s.user);
      sessions_->setText(s.id, platform::kSessionDomainName, s.domain);
    }
    auto r = detectViaWTS(*sessions_);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.want) << c.name;
  }
  sessions_->listError = base::Error("Access is denied.");
  auto r = detectViaWTS(*sessions_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "WTSEnumerateSessionsW failed: Access is denied.");
}

// The latest known logon wins, and on equal times the first session wins. An unknown (0) time
// loses to any known one, including the Unix epoch. INT64_MAX beats kLater, so times past 2262
// still compare. A state-1 session is never chosen even with a later logon. If only system
// accounts remain, no session is chosen.
TEST_F(IdentityTest, WaterfallSessionIsTheActiveOneWithTheLatestLogon) {
  struct Session {
    uint32_t id;
    uint32_t state;
    std::u16string user;
    int64_t logon;
  };
  struct Case {
    const char* name;
    std::vector<Session> sessions;
    int want;  // -1: none
  };
  const Case cases[] = {
      {"later logon wins", {{1, 0, u"ada", kLogon}, {2, 0, u"bob", kLater}}, 2},
      {"tie: first wins", {{1, 0, u"ada", kLogon}, {2, 0, u"bob", kLogon}}, 1},
      {"unknown loses", {{1, 0, u"ada", 0}, {2, 0, u"bob", kLogon}}, 2},
      {"known beats later unknown", {{1, 0, u"ada", kLogon}, {2, 0, u"bob", 0}}, 1},
      {"both unknown: first", {{1, 0, u"ada", 0}, {2, 0, u"bob", 0}}, 1},
      {"a logon at the Unix epoch is known", {{1, 0, u"ada", 0}, {2, 0, u"bob", kUnixEpoch}}, 2},
      {"past 2262 is later", {{1, 0, u"ada", INT64_MAX}, {2, 0, u"bob", kLater}}, 1},
      {"connected never", {{1, 1, u"ada", kLater}, {2, 0, u"bob", kLogon}}, 2},
      {"system skipped", {{1, 0, u"system", kLater}, {2, 0, u"dwm-2", kLater}}, -1},
      {"none", {}, -1},
  };
  for (const auto& c : cases) {
    sessions_->entries.clear();
    sessions_->answers.clear();
    for (const auto& s : c.sessions) {
      sessions_->entries.push_back({s.id, s.state});
      sessions_->setText(s.id, platform::kSessionUserName, s.user);
      sessions_->setText(s.id, platform::kSessionDomainName, u"CONTOSO");
      sessions_->setLogonTime(s.id, s.logon);
    }
    // The result is an error only when enumeration fails. When no session qualifies it is an empty
    // optional.
    auto r = wtsSelectActiveSession(*sessions_);
    ASSERT_TRUE(r) << c.name;
    if (c.want < 0) {
      EXPECT_FALSE(r->has_value()) << c.name;
    } else {
      ASSERT_TRUE(r->has_value()) << c.name;
      EXPECT_EQ((*r)->SessionID, static_cast<uint32_t>(c.want)) << c.name;
      EXPECT_EQ((*r)->Domain, "CONTOSO") << c.name;
    }
  }
  sessions_->listError = base::Error("Access is denied.");
  auto r = wtsSelectActiveSession(*sessions_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "WTSEnumerateSessionsW failed: Access is denied.");
}

}  // namespace
}  // namespace enterprise
