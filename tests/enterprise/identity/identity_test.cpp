#include "enterprise/identity/identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/strings.h"
#include "enterprise/identity/identity_test_util.h"

namespace enterprise {
namespace {

// With no stored file, the result is two-space-indented JSON with fields in the order shown and no
// final line end, at mode 0600, with no ".tmp" left. The dsregcmd UPN is recorded with path
// "dsregcmd_upn". The summary line cuts both IDs to 8 characters plus an ellipsis.
TEST_F(IdentityTest, FreshStartWritesTheFile) {
  writeDeviceID("0123abcd-0123-4abc-8def-0123456789ab");
  loadOrCreateIdentity(cx_);
  const std::string want =
      "{\n"
      "  \"displayName\": \"Fake User\",\n"
      "  \"computerName\": \"fake-host\",\n"
      "  \"deviceId\": \"0123abcd-0123-4abc-8def-0123456789ab\",\n"
      "  \"entraDeviceId\": \"11111111-2222-4333-8444-555555555555\",\n"
      "  \"entraJoinType\": \"Entra Joined\",\n"
      "  \"userPrincipalName\": \"dsreg@contoso.com\",\n"
      "  \"upnResolutionPath\": \"dsregcmd_upn\"\n"
      "}";
  EXPECT_EQ(enttest::contents(identityFile()), want);
  EXPECT_EQ(enttest::fileMode(identityFile()), 0600u);
  EXPECT_FALSE(enttest::exists(identityFile() + ".tmp"));
  EXPECT_TRUE(
      log_.has("[identity] name=\"Fake User\" computer=fake-host deviceId=0123abcd\u2026 "
               "entra=11111111\u2026 joinType=Entra Joined"));
}

TEST_F(IdentityTest, DisplayNameSources) {
  struct Case {
    const char* name;
    base::Result<std::string> user;
    base::Result<platform::AccountNames> account;
    const char* want;
  };
  const Case cases[] = {
      {"logged-on user", std::string("CONTOSO\\alice"), platform::AccountNames{"svc", "Service"},
       "CONTOSO\\alice"},
      {"nobody: full name", std::string(""), platform::AccountNames{"svc", "Service"}, "Service"},
      {"failed: login name", base::Error("no"), platform::AccountNames{"svc", ""}, "svc"},
      {"no account", base::Error("no"), base::Error("unknown userid"), ""},
  };
  for (const auto& c : cases) {
    // Identity, file and fake sessions are reset so the previous case's sign-in or listing error
    // is gone.
    cx_.identity.set({});
    std::filesystem::remove(identityFile());
    sessions_->entries.clear();
    sessions_->listError.reset();
    if (!c.user) {
      sessions_->listError = c.user.error();
    } else if (!c.user->empty()) {
      signIn(1, u"alice", u"CONTOSO");
    }
    names_->account = c.account;
    loadOrCreateIdentity(cx_);
    EXPECT_EQ(getIdentity(cx_).DisplayName, c.want) << c.name;
  }
}

// A stored value that is not a JSON object is ignored whole. Inside an object, a field of the
// wrong type is skipped and the rest kept, so a pushed UPN and its path survive while
// upnResolvedAtMs stays 0. A stored path stays even when dsregcmd supplies the UPN. No warning is
// logged about the damage.
TEST_F(IdentityTest, DamagedFileStartsEmpty) {
  struct Case {
    const char* name;
    const char* stored;
    const char* displayName;
    const char* upn;  // after the merge (dsregcmd gives dsreg@contoso.com)
    const char* path;
  };
  const Case cases[] = {
      {"not json", "{\"displayName\": \"Old\", ", "Fake User", "dsreg@contoso.com", "dsregcmd_upn"},
      {"an array", "[1, 2]", "Fake User", "dsreg@contoso.com", "dsregcmd_upn"},
      {"wrong type skipped, rest taken",
       R"({"displayName": 5, "userPrincipalName": "pushed@x.com", "userPrincipalNameOverridden": true,
           "upnResolutionPath": "extension_push_safelinks", "upnResolvedAtMs": "x"})",
       "Fake User", "pushed@x.com", "extension_push_safelinks"},
      {"stored path stays", R"({"displayName": "Kept", "upnResolutionPath": "lsa_logon_session"})",
       "Kept", "dsreg@contoso.com", "lsa_logon_session"},
  };
  writeDeviceID("0123abcd-0123-4abc-8def-0123456789ab");
  for (const auto& c : cases) {
    cx_.identity.set({});
    writeIdentityFile(c.stored);
    log_.clear();
    loadOrCreateIdentity(cx_);
    Identity id = getIdentity(cx_);
    EXPECT_EQ(id.DisplayName, c.displayName) << c.name;
    EXPECT_EQ(id.UserPrincipalName, c.upn) << c.name;
    EXPECT_EQ(id.UPNResolutionPath, c.path) << c.name;
    EXPECT_EQ(id.UPNResolvedAtMs, 0) << c.name;
    // The file is whole again.
    auto reread = base::json::parse(enttest::contents(identityFile()));
    EXPECT_TRUE(reread.ok()) << c.name;
    // Only the merge's own lines.
    EXPECT_EQ(log_.lines().size(), 2u) << c.name;
  }
}

TEST_F(IdentityTest, StaleOverrideFlagIsCleared) {
  // An override flag with no UPN is stale; clearing it lets the dsregcmd UPN fill in.
  writeIdentityFile(R"({"displayName": "A", "userPrincipalNameOverridden": true})");
  loadOrCreateIdentity(cx_);
  EXPECT_TRUE(log_.has(
      "[identity] WARN: stale override flag detected on load (override=true, upn=\"\"); clearing "
      "to re-enable waterfall"));
  Identity id = getIdentity(cx_);
  EXPECT_FALSE(id.UserPrincipalNameOverridden);
  EXPECT_EQ(id.UserPrincipalName, "dsreg@contoso.com");
}

TEST_F(IdentityTest, PushedUPNSurvivesRestart) {
  writeIdentityFile(
      R"({"displayName": "Pushed", "displayNameOverridden": true, "userPrincipalName": "push@x.com",
          "userPrincipalNameOverridden": true, "upnResolutionPath": "extension_push_piggyback"})");
  // A file with both override flags keeps its name, UPN and path across two loads, even with
  // another user signed in. The join type is still refreshed from dsregcmd.
  for (int run = 0; run < 2; ++run) {
    cx_.identity.set({});
    if (run == 0) signIn(1, u"other", u"CONTOSO");
    loadOrCreateIdentity(cx_);
    Identity id = getIdentity(cx_);
    EXPECT_EQ(id.DisplayName, "Pushed");
    EXPECT_EQ(id.UserPrincipalName, "push@x.com");
    EXPECT_TRUE(id.UserPrincipalNameOverridden);
    EXPECT_EQ(id.UPNResolutionPath, "extension_push_piggyback");
    EXPECT_EQ(id.EntraJoinType, "Entra Joined");
  }
}

// When dsregcmd fails, stored Entra facts and the UPN are emptied rather than kept, but the stored
// path stays.
TEST_F(IdentityTest, DsregcmdFailureEmptiesEntraFacts) {
  writeIdentityFile(R"({"displayName": "A", "entraDeviceId": "old", "entraJoinType": "Entra Joined",
                        "userPrincipalName": "old@x.com", "upnResolutionPath": "dsregcmd_upn"})");
  commands_->setError("dsregcmd", base::Error("exit status 1", base::Code::kCommandExitStatus));
  loadOrCreateIdentity(cx_);
  Identity id = getIdentity(cx_);
  EXPECT_EQ(id.EntraDeviceID, "");
  EXPECT_EQ(id.EntraJoinType, "");
  EXPECT_EQ(id.UserPrincipalName, "");
  EXPECT_EQ(id.UPNResolutionPath, "dsregcmd_upn");
  EXPECT_TRUE(log_.has("[identity] name=\"A\" computer=fake-host deviceId=" +
                       id.DeviceID.substr(0, 8) + "\u2026 entra= joinType="));
}

TEST_F(IdentityTest, UpdateUPNFromWaterfall) {
  Identity pushed;
  pushed.UserPrincipalName = "push@x.com";
  pushed.UserPrincipalNameOverridden = true;
  cx_.identity.set(pushed);
  // An override that has a UPN wins: the call returns false and the identity is unchanged.
  EXPECT_FALSE(updateIdentityUPN(cx_, "w@x.com", "lsa_logon_session", 12));
  EXPECT_EQ(getIdentity(cx_), pushed);
  EXPECT_TRUE(
      log_.has("[resolveUPN] discarding waterfall result \"w@x.com\" \u2014 extension push "
               "\"push@x.com\" is "
               "authoritative"));

  Identity stale;
  stale.UserPrincipalNameOverridden = true;
  cx_.identity.set(stale);
  // An override without a UPN is cleared, and the waterfall's UPN, path and time are applied.
  EXPECT_TRUE(updateIdentityUPN(cx_, "w@x.com", "wts_translatename", 7));
  Identity id = getIdentity(cx_);
  EXPECT_FALSE(id.UserPrincipalNameOverridden);
  EXPECT_EQ(id.UserPrincipalName, "w@x.com");
  EXPECT_EQ(id.UPNResolutionPath, "wts_translatename");
  EXPECT_EQ(id.UPNResolvedAtMs, 7);
  EXPECT_TRUE(log_.has(
      "[resolveUPN] WARN: clearing stale override flag (override=true, upn=\"\") and applying "
      "waterfall result \"w@x.com\""));
  // The update changes only the held identity and writes no file.
  EXPECT_FALSE(enttest::exists(identityFile()));
}

}  // namespace
}  // namespace enterprise
