#include "enterprise/identity/refresher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/strings.h"
#include "enterprise/identity/identity_test_util.h"
#include "support/manual_clock.h"

namespace enterprise {
namespace {

bool ranDsregcmd(const platform::fake::FakeSystemCommands& c) {
  for (const auto& call : c.calls()) {
    if (call.name == "dsregcmd") return true;
  }
  return false;
}

TEST_F(IdentityTest, RefresherTick) {
  auto ranDsregcmd = [&] { return enterprise::ranDsregcmd(*commands_); };
  Identity pushed;
  pushed.DisplayName = "Old";
  pushed.UserPrincipalName = "push@x.com";
  pushed.UserPrincipalNameOverridden = true;

  // Overridden UPN and nobody logged on: nothing at all.
  cx_.identity.set(pushed);
  refreshIdentityOnce(cx_, {});
  EXPECT_FALSE(enttest::exists(identityFile()));
  EXPECT_FALSE(ranDsregcmd());

  // Somebody logged on: the display name follows and the file is written.
  signIn(1, u"new", u"CONTOSO");
  refreshIdentityOnce(cx_, {});
  EXPECT_EQ(getIdentity(cx_).DisplayName, "CONTOSO\\new");
  EXPECT_TRUE(log_.has("[identity] display name updated: \"Old\" \u2192 \"CONTOSO\\\\new\""));
  EXPECT_TRUE(enttest::exists(identityFile()));
  EXPECT_FALSE(ranDsregcmd());

  // An overridden display name stays.
  pushed.DisplayNameOverridden = true;
  cx_.identity.set(pushed);
  refreshIdentityOnce(cx_, {});
  EXPECT_EQ(getIdentity(cx_).DisplayName, "Old");
}

TEST_F(IdentityTest, RefresherFindsAMissingUPN) {
  Identity empty;
  empty.DeviceID = "dev-1";
  empty.DisplayName = "CONTOSO\\w";
  // From "dsregcmd" first.
  cx_.identity.set(empty);
  refreshIdentityOnce(cx_, {});
  Identity id = getIdentity(cx_);
  EXPECT_EQ(id.UserPrincipalName, "dsreg@contoso.com");
  EXPECT_EQ(id.UPNResolutionPath, "dsregcmd_upn");
  EXPECT_TRUE(log_.has("[identity] UPN detected: dsreg@contoso.com path=dsregcmd_upn"));

  // Else from the waterfall over the session's token and logon data.
  commands_->setOutput("dsregcmd", "AzureAdJoined : NO\r\n");
  signIn(1, u"w", u"CONTOSO");
  giveToken(1, 7, "S-1-5-21-7", {5, 0}, u"w", u"CONTOSO", u"w@x.com");
  SteppingClock clock(base::Time::unix(1'765'800'000, 0), base::Duration(35'000'000));
  cx_.identity.set(empty);
  log_.clear();
  envClock_.pointAt(clock);
  refreshIdentityOnce(cx_, {});
  id = getIdentity(cx_);
  EXPECT_EQ(id.UserPrincipalName, "w@x.com");
  EXPECT_EQ(id.UPNResolutionPath, "lsa_logon_session");
  EXPECT_EQ(id.UPNResolvedAtMs, 35);
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "[identity] dsregcmd: AzureAdJoined=false DomainJoined=false "
                              "WorkplaceJoined=false upn=\"\" \u2192 Not Joined",
                              "[identity_cache] saved entry for SID S-1-5-21-7 (upn=w@x.com "
                              "path=lsa_logon_session)",
                              "[identity] refresher waterfall resolved UPN: w@x.com "
                              "path=lsa_logon_session latency=35ms",
                              "[identity] UPN detected: w@x.com path=lsa_logon_session"}));

  // A waterfall error (nobody signed in) is dropped without a line; the
  // file is still written.
  sessions_->entries.clear();
  cx_.identity.set(empty);
  std::filesystem::remove(identityFile());
  log_.clear();
  envClock_.pointAt(base::systemClock());
  refreshIdentityOnce(cx_, {});
  EXPECT_EQ(getIdentity(cx_).UserPrincipalName, "");
  EXPECT_EQ(log_.lines().size(), 1u);  // the dsregcmd line
  EXPECT_TRUE(enttest::exists(identityFile()));
}

TEST_F(IdentityTest, RefresherTicksEvery120Seconds) {
  testsupport::ManualClock clock{testsupport::ManualClock::Sleep::Blocks, base::Time::unix(0, 0),
                                 0};
  // Declared after the clock it sleeps on: gone before it, also when an
  // assertion below ends the test early.
  envClock_.pointAt(clock);
  IdentityRefresher refresher(cx_);
  signIn(1, u"u", u"");
  refresher.start();
  EXPECT_TRUE(log_.has("[identity] identity refresher started (interval=120s)"));
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(base::Duration(119'000'000'000));
  EXPECT_FALSE(refresher.waitForTicks(1, base::Duration(50'000'000)));
  clock.advance(base::Duration(1'000'000'000));
  ASSERT_TRUE(refresher.waitForTicks(1, base::Duration(10'000'000'000)));
  EXPECT_EQ(getIdentity(cx_).DisplayName, "u");
  // Advance only once the refresher sleeps again: moving the clock while it
  // is still finishing its tick would count as a missed tick.
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(base::Duration(120'000'000'000));
  ASSERT_TRUE(refresher.waitForTicks(2, base::Duration(10'000'000'000)));
  // Stops while it waits for the next tick.
  refresher.stop();
  refresher.stop();
}

}  // namespace
}  // namespace enterprise
