#include "enterprise/identity/upn_waterfall.h"

#include <gtest/gtest.h>

#include "enterprise/identity/identity_cache.h"
#include "enterprise/identity/identity_test_util.h"

namespace enterprise {
namespace {

const base::Time kNow = base::Time::fromUnixNano(1'765'800'000'000'000'000);

class WaterfallTest : public IdentityTest {
 protected:
  // One signed-in user with a token, a SID and a logon session.
  void SetUp() override {
    IdentityTest::SetUp();
    envClock_.pointAt(clock_);
    // 134'102'736'000'000'000 ticks since 1601 is Unix 1'765'800'000 s, the same instant as kNow.
    signIn(1, u"ada", u"CONTOSO", 134'102'736'000'000'000);
    giveToken(1, 7, "S-1-5-21-7", {5, 0}, u"ada", u"CONTOSO", u"ada@contoso.com");
  }
  // Back to that one user, with fresh recordings and no cache file.
  void reset() {
    sessions_->entries.clear();
    sessions_->answers.clear();
    sessions_->listError.reset();
    // A fresh FakeTokens starts closed() at zero for each case. env_ holds a raw pointer, so it
    // has to be pointed at the new fake.
    tokens_ = std::make_shared<platform::fake::FakeTokens>();
    env_.tokens = tokens_.get();
    logon_->answers.clear();
    names16_->answers.clear();
    // Removing the cache file keeps any case from being answered by a cache hit.
    std::filesystem::remove(programData_.path() + "/Pelagrin/identity_cache.dpapi");
    signIn(1, u"ada", u"CONTOSO", 134'102'736'000'000'000);
    giveToken(1, 7, "S-1-5-21-7", {5, 0}, u"ada", u"CONTOSO", u"ada@contoso.com");
  }
  std::string run(const std::string& deviceId = "dev-1") {
    auto r = resolveUPN(cx_, deviceId);
    if (!r) return "error: " + r.error().message();
    return r->UPN + " " + r->Path + " " + r->SID + " " + std::to_string(r->LatencyMs);
  }
  // The clock moves 12'000'000 ns (12 ms) per step, which is the latency a fresh resolve reports.
  SteppingClock clock_{kNow, base::Duration(12'000'000)};
};

TEST_F(WaterfallTest, FromTheLogonSessionThenCached) {
  // Token 7 is closed once after use, and the entry is saved under the SID and device with kNow as
  // its time.
  EXPECT_EQ(run(), "ada@contoso.com lsa_logon_session S-1-5-21-7 12");
  EXPECT_EQ(tokens_->closed(), std::vector<platform::TokenHandle>{7});
  auto entry = loadIdentityCache(cx_, "S-1-5-21-7", "dev-1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (IdentityCacheEntry{"ada@contoso.com", "lsa_logon_session", kNow, "dev-1"}));

  // The next run is a hit: no logon-session query, latency 0.
  logon_->answers.clear();
  // The second run is answered from the cache with latency 0. It still opens and closes the token,
  // so two closes in all, but the logon session is queried only in the first run.
  EXPECT_EQ(run(), "ada@contoso.com dpapi_cache_hit S-1-5-21-7 0");
  EXPECT_EQ(tokens_->closed().size(), 2u);
  EXPECT_TRUE(logon_->queried().size() == 1u);
}

// Failures before a token is held close nothing. Once a token is acquired, every outcome, failure
// or not, closes it exactly once. Errors are prefixed by the step that failed. A missing logon UPN
// falls back to translation. A machine account's logon UPN is dropped, so it is translated too.
// When nothing is found the result is still a success, with an empty UPN and path "none".
TEST_F(WaterfallTest, Paths) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string want;
    bool closed;  // the token was closed
  };
  const Case cases[] = {
      {"nobody signed in", [this] { sessions_->entries.clear(); },
       "error: no active WTS session (Windows logon screen?)", false},
      {"session list fails", [this] { sessions_->listError = base::Error("Access is denied."); },
       "error: wtsSelectActiveSession: WTSEnumerateSessionsW failed: Access is denied.", false},
      {"no token", [this] { tokens_->sessionTokens.clear(); },
       "error: wtsAcquireSessionToken(session=1): WTSQueryUserToken(session=1) failed: A specified "
       "logon session "
       "does not exist.",
       false},
      {"no SID", [this] { tokens_->sids.clear(); },
       "error: getTokenUserSID: GetTokenInformation(TokenUser) failed: The handle is invalid.",
       true},
      {"no statistics", [this] { tokens_->stats.clear(); },
       "error: getTokenAuthenticationId: GetTokenInformation(TokenStatistics) failed: The handle "
       "is invalid.",
       true},
      {"translated",
       [this] {
         giveToken(1, 7, "S-1-5-21-7", {5, 0}, u"ada", u"CONTOSO", u"");
         names16_->answers.insert_or_assign(
             u"CONTOSO\\ada", base::Result<std::u16string>(std::u16string(u"ada@x.com")));
       },
       "ada@x.com wts_translatename S-1-5-21-7 12", true},
      {"machine account still translated",
       [this] {
         giveToken(1, 7, "S-1-5-21-7", {5, 0}, u"WS$", u"CONTOSO", u"ws@x.com");
         names16_->answers.insert_or_assign(
             u"CONTOSO\\WS$", base::Result<std::u16string>(std::u16string(u"m@x.com")));
       },
       "m@x.com wts_translatename S-1-5-21-7 12", true},
      {"nothing found",
       [this] {
         giveToken(1, 7, "S-1-5-21-7", {5, 0}, u"ada", u"CONTOSO", u"");
       },
       " none S-1-5-21-7 12", true},
      {"logon data fails", [this] { logon_->answers.clear(); }, " none S-1-5-21-7 12", true},
  };
  for (const auto& c : cases) {
    reset();
    c.setUp();
    EXPECT_EQ(run(), c.want) << c.name;
    // reset gives each case a new FakeTokens, so this count covers this case only.
    EXPECT_EQ(tokens_->closed().size(), c.closed ? 1u : 0u) << c.name;
  }
}

TEST_F(WaterfallTest, CacheSaveFailureKeepsTheResult) {
  // The DPAPI protect step fails, so the cache save fails, but the resolved UPN is still returned
  // and the warning carries the chained error prefixes.
  dp_->protectError = base::Error("the key is gone");
  EXPECT_EQ(run(), "ada@contoso.com lsa_logon_session S-1-5-21-7 12");
  EXPECT_TRUE(log_.has(
      "[resolveUPN] WARN: cache save failed (continuing with resolved UPN): write cache: DPAPI "
      "encrypt: CryptProtectData failed: the key is gone"));
}

TEST_F(WaterfallTest, LinuxEndsWithNoSession) {
  // The platform's own session source gives no active session in this environment, which ends in
  // the same error as nobody signed in.
  env_.sessions = &platform::systemSessions();
  EXPECT_EQ(run(), "error: no active WTS session (Windows logon screen?)");
}

}  // namespace
}  // namespace enterprise
