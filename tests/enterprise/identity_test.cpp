/*
 * Tests the process-wide identity store over a temporary config dir with fake host names and a
 * fake "dsregcmd". It covers UPN sanitising, the UUID form, the device-id file, loading
 * identity.json and merging it with detected facts, pushes, waterfall updates and the background
 * refresher. The fixture installs its fakes through global setters and restores the previous ones
 * in TearDown. setLoggedOnUserSource and setUPNResolver replace detection within a test, and
 * TearDown resets both to nullptr.
 */
#include "enterprise/identity.h"

#include <regex>

#include "base/strings.h"

#include <gtest/gtest.h>

#include "enterprise_test_util.h"
#include "platform/fake/host_names.h"
#include "platform/fake/system_commands.h"
#include "platform/host_names.h"
#include "platform/system_commands.h"

namespace enterprise {
namespace {

// A rejection is reported by ok, with an empty text, so a caller has to check ok rather than the
// string.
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

TEST(GenerateUUID, VersionFourVariantOne) {
  // The third group starts with the version digit 4, and the fourth starts with a variant digit 8,
  // 9, a or b. All hex is lower case.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::string a = generateUUID();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, generateUUID());
}

// An identity over a temporary configDir with fake host names and a fake
// "dsregcmd".
class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setConfigDir(dir_.path());
    // An empty identity first, so nothing from an earlier test leaks into this one.
    setIdentity({});
    // setHostNames and setSystemCommands return the fakes they replace. TearDown puts those back.
    previousNames_ = platform::setHostNames(names_);
    previousCommands_ = platform::setSystemCommands(commands_);
    // Its "UserName" line is the UPN that later tests expect, with path dsregcmd_upn and join type
    // "Entra Joined".
    commands_->setOutput("dsregcmd", "AzureAdJoined : YES\r\nDomainJoined : NO\r\n"
                                     "DeviceId : 11111111-2222-4333-8444-555555555555\r\n"
                                     "UserName : dsreg@contoso.com\r\n");
  }
  void TearDown() override {
    setLoggedOnUserSource(nullptr);
    setUPNResolver(nullptr);
    platform::setHostNames(previousNames_);
    platform::setSystemCommands(previousCommands_);
    setConfigDir("");
  }
  std::string identityFile() const { return dir_.file("identity.json"); }
  // A fatal assertion inside a void helper returns only from the helper, so the test goes on after
  // a failed write.
  void writeIdentityFile(const std::string& text) {
    ASSERT_TRUE(base::writeFileOwnerOnly(identityFile(), text));
  }
  void writeDeviceID(const std::string& text) {
    ASSERT_TRUE(base::writeFileOwnerOnly(dir_.file("device_id"), text));
  }

  enttest::TempDir dir_;
  enttest::LogCapture log_;
  std::shared_ptr<platform::fake::FakeHostNames> names_ =
      std::make_shared<platform::fake::FakeHostNames>();
  std::shared_ptr<platform::fake::FakeSystemCommands> commands_ =
      std::make_shared<platform::fake::FakeSystemCommands>();
  std::shared_ptr<platform::HostNames> previousNames_;
  std::shared_ptr<platform::SystemCommands> previousCommands_;
};

// A stored id is kept, with its file untouched and nothing logged, when its trimmed text has 36 or
// 32 characters. With 31 characters, or no file, a new 36-character id is written with no line end
// and mode 0600, and it is logged.
TEST_F(IdentityTest, DeviceIDFile) {
  struct Case {
    const char* name;
    std::string stored;  // empty: no file
    bool kept;
  };
  const std::string id36 = "0123abcd-0123-4abc-8def-0123456789ab";
  const Case cases[] = {
      {"no file", "", false},
      {"31 characters", id36.substr(0, 31), false},
      {"36 with a line end", id36 + "\r\n", true},
      {"32 characters", "0123456789abcdef0123456789abcdef", true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_.file("device_id"));
    if (!c.stored.empty()) writeDeviceID(c.stored);
    log_.clear();
    std::string id = loadOrCreateDeviceID();
    if (c.kept) {
      // The returned id is trimmed even though the file keeps its "\r\n".
      EXPECT_EQ(id, std::string(base::trimSpace(c.stored))) << c.name;
      EXPECT_EQ(enttest::contents(dir_.file("device_id")), c.stored) << c.name;
      EXPECT_TRUE(log_.lines().empty()) << c.name;
    } else {
      EXPECT_EQ(id.size(), 36u) << c.name;
      EXPECT_EQ(enttest::contents(dir_.file("device_id")), id) << c.name;  // no line end
      EXPECT_EQ(enttest::fileMode(dir_.file("device_id")), 0600u) << c.name;
      EXPECT_EQ(log_.lines(), std::vector<std::string>{"[identity] generated new device ID: " + id})
          << c.name;
    }
  }
}

// False flags and a zero UPNResolvedAtMs are left out of the written JSON, which uses a two-space
// indent. No ".tmp" file is left behind. The log line cuts both ids to 8 characters and an
// ellipsis.
TEST_F(IdentityTest, FreshStartWritesTheFile) {
  writeDeviceID("0123abcd-0123-4abc-8def-0123456789ab");
  loadOrCreateIdentity();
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
  EXPECT_TRUE(log_.has(
      "[identity] name=\"Fake User\" computer=fake-host deviceId=0123abcd\u2026 "
      "entra=11111111\u2026 joinType=Entra Joined"));
}

// The display name is the logged-on user when that is non-empty, else the account's full name,
// else its login name, else "". An error from the user source counts as no user.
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
    setIdentity({});
    std::filesystem::remove(identityFile());
    // The lambda captures c by reference. It is only called by loadOrCreateIdentity inside this
    // iteration, and TearDown clears the hook.
    setLoggedOnUserSource([&] { return c.user; });
    names_->account = c.account;
    loadOrCreateIdentity();
    EXPECT_EQ(getIdentity().DisplayName, c.want) << c.name;
  }
}

// A file that is not valid JSON, or not an object, loads as empty. Fields of the wrong type are
// skipped and the rest are kept. An overridden pushed UPN wins over dsregcmd's, while a stored
// path stays even when dsregcmd fills the UPN. UPNResolvedAtMs is 0 after every load here.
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
    setIdentity({});
    writeIdentityFile(c.stored);
    log_.clear();
    loadOrCreateIdentity();
    Identity id = getIdentity();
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
  // The UPN is flagged as overridden but empty. The load warns, clears the flag and takes
  // dsregcmd's UPN.
  writeIdentityFile(R"({"displayName": "A", "userPrincipalNameOverridden": true})");
  loadOrCreateIdentity();
  EXPECT_TRUE(log_.has(
      "[identity] WARN: stale override flag detected on load (override=true, upn=\"\"); clearing "
      "to re-enable waterfall"));
  Identity id = getIdentity();
  EXPECT_FALSE(id.UserPrincipalNameOverridden);
  EXPECT_EQ(id.UserPrincipalName, "dsreg@contoso.com");
}

TEST_F(IdentityTest, PushedUPNSurvivesRestart) {
  writeIdentityFile(
      R"({"displayName": "Pushed", "displayNameOverridden": true, "userPrincipalName": "push@x.com",
          "userPrincipalNameOverridden": true, "upnResolutionPath": "extension_push_piggyback"})");
  // The second pass loads the file written by the first. Pushed values survive both passes even
  // though a different user is signed in, while the join type is still taken from dsregcmd.
  for (int run = 0; run < 2; ++run) {
    setIdentity({});
    setLoggedOnUserSource([] { return base::Result<std::string>(std::string("CONTOSO\\other")); });
    loadOrCreateIdentity();
    Identity id = getIdentity();
    EXPECT_EQ(id.DisplayName, "Pushed");
    EXPECT_EQ(id.UserPrincipalName, "push@x.com");
    EXPECT_TRUE(id.UserPrincipalNameOverridden);
    EXPECT_EQ(id.UPNResolutionPath, "extension_push_piggyback");
    EXPECT_EQ(id.EntraJoinType, "Entra Joined");
  }
}

TEST_F(IdentityTest, DsregcmdFailureEmptiesEntraFacts) {
  writeIdentityFile(R"({"displayName": "A", "entraDeviceId": "old", "entraJoinType": "Entra Joined",
                        "userPrincipalName": "old@x.com", "upnResolutionPath": "dsregcmd_upn"})");
  // A failed dsregcmd empties both Entra fields and the stored UPN from that source, but keeps the
  // stored path. The log shows blank "entra=" and "joinType=".
  commands_->setError("dsregcmd", base::Error("exit status 1", platform::kCommandExitStatus));
  loadOrCreateIdentity();
  Identity id = getIdentity();
  EXPECT_EQ(id.EntraDeviceID, "");
  EXPECT_EQ(id.EntraJoinType, "");
  EXPECT_EQ(id.UserPrincipalName, "");
  EXPECT_EQ(id.UPNResolutionPath, "dsregcmd_upn");
  EXPECT_TRUE(log_.has("[identity] name=\"A\" computer=fake-host deviceId=" +
                       id.DeviceID.substr(0, 8) + "\u2026 entra= joinType="));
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
  // Each expected identity is base with only the listed fields changed.
  auto with = [&](auto change) {
    Identity id = base;
    change(id);
    return id;
  };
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
    // The global functions act on the identity set here, not on a context.
    setIdentity(base);
    std::filesystem::remove(identityFile());
    log_.clear();
    EXPECT_EQ(applyIdentityPush(c.push), c.accepted) << c.name;
    EXPECT_EQ(getIdentity(), c.want) << c.name;
    // Written on every push.
    EXPECT_EQ(enttest::contents(identityFile()), base::json::encodeIndent(c.want)) << c.name;
  }
  EXPECT_TRUE(log_.lines().empty());
  applyIdentityPush({"", "PC$@x.com", ""});
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{"[identity] rejected malformed UPN override: \"PC$@x.com\""});
}

// When the UPN is overridden and non-empty, updateIdentityUPN returns false, leaves the identity
// as it is and logs the discard. When the flag is set but the UPN is empty, it clears the flag and
// applies the waterfall result. Neither path writes the identity file.
TEST_F(IdentityTest, UpdateUPNFromWaterfall) {
  Identity pushed;
  pushed.UserPrincipalName = "push@x.com";
  pushed.UserPrincipalNameOverridden = true;
  setIdentity(pushed);
  EXPECT_FALSE(updateIdentityUPN("w@x.com", "lsa_logon_session", 12));
  EXPECT_EQ(getIdentity(), pushed);
  EXPECT_TRUE(log_.has(
      "[resolveUPN] discarding waterfall result \"w@x.com\" \u2014 extension push \"push@x.com\" is "
      "authoritative"));

  Identity stale;
  stale.UserPrincipalNameOverridden = true;
  setIdentity(stale);
  EXPECT_TRUE(updateIdentityUPN("w@x.com", "wts_translatename", 7));
  Identity id = getIdentity();
  EXPECT_FALSE(id.UserPrincipalNameOverridden);
  EXPECT_EQ(id.UserPrincipalName, "w@x.com");
  EXPECT_EQ(id.UPNResolutionPath, "wts_translatename");
  EXPECT_EQ(id.UPNResolvedAtMs, 7);
  EXPECT_TRUE(log_.has(
      "[resolveUPN] WARN: clearing stale override flag (override=true, upn=\"\") and applying "
      "waterfall result \"w@x.com\""));
  EXPECT_FALSE(enttest::exists(identityFile()));
}

TEST_F(IdentityTest, RefresherTick) {
  Identity pushed;
  pushed.DisplayName = "Old";
  pushed.UserPrincipalName = "push@x.com";
  pushed.UserPrincipalNameOverridden = true;

  // Overridden UPN and nobody logged on: nothing at all.
  setIdentity(pushed);
  // The UPN is overridden and no user is found, so the tick changes nothing: no file and no
  // command run.
  refreshIdentityOnce();
  EXPECT_FALSE(enttest::exists(identityFile()));
  EXPECT_TRUE(commands_->calls().empty());

  // Somebody logged on: the display name follows and the file is written.
  setLoggedOnUserSource([] { return base::Result<std::string>(std::string("CONTOSO\\new")); });
  // The display name follows the logged-on user and the file is written. dsregcmd still does not
  // run, because a UPN is present.
  refreshIdentityOnce();
  EXPECT_EQ(getIdentity().DisplayName, "CONTOSO\\new");
  EXPECT_TRUE(log_.has("[identity] display name updated: \"Old\" \u2192 \"CONTOSO\\\\new\""));
  EXPECT_TRUE(enttest::exists(identityFile()));
  EXPECT_TRUE(commands_->calls().empty());

  // An overridden display name stays.
  pushed.DisplayNameOverridden = true;
  setIdentity(pushed);
  // An overridden display name is kept even though the logged-on user differs.
  refreshIdentityOnce();
  EXPECT_EQ(getIdentity().DisplayName, "Old");
}

TEST_F(IdentityTest, RefresherFindsAMissingUPN) {
  Identity empty;
  empty.DeviceID = "dev-1";
  // From "dsregcmd" first.
  setIdentity(empty);
  // With no UPN, dsregcmd is asked first and its UserName is taken.
  refreshIdentityOnce();
  Identity id = getIdentity();
  EXPECT_EQ(id.UserPrincipalName, "dsreg@contoso.com");
  EXPECT_EQ(id.UPNResolutionPath, "dsregcmd_upn");
  EXPECT_TRUE(log_.has("[identity] UPN detected: dsreg@contoso.com path=dsregcmd_upn"));

  // Else from the waterfall, with the device id.
  commands_->setOutput("dsregcmd", "AzureAdJoined : NO\r\n");
  std::string askedFor;
  // Once dsregcmd reports no UserName, the resolver is called with the identity's DeviceID, which
  // the lambda records.
  setUPNResolver([&](const std::string& deviceId) {
    askedFor = deviceId;
    return base::Result<upnCandidate>(upnCandidate{"w@x.com", "lsa_logon_session", 35});
  });
  setIdentity(empty);
  log_.clear();
  refreshIdentityOnce();
  id = getIdentity();
  EXPECT_EQ(askedFor, "dev-1");
  EXPECT_EQ(id.UserPrincipalName, "w@x.com");
  EXPECT_EQ(id.UPNResolutionPath, "lsa_logon_session");
  EXPECT_EQ(id.UPNResolvedAtMs, 35);
  // The dsregcmd summary comes first, then the waterfall result with its latency, then the
  // detected UPN.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "[identity] dsregcmd: AzureAdJoined=false DomainJoined=false "
                              "WorkplaceJoined=false upn=\"\" \u2192 Not Joined",
                              "[identity] refresher waterfall resolved UPN: w@x.com "
                              "path=lsa_logon_session latency=35ms",
                              "[identity] UPN detected: w@x.com path=lsa_logon_session"}));

  // A waterfall error is dropped without a line; the file is still written.
  setUPNResolver([](const std::string&) {
    return base::Result<upnCandidate>(base::Error("no active WTS session (Windows logon screen?)"));
  });
  setIdentity(empty);
  std::filesystem::remove(identityFile());
  log_.clear();
  // The resolver's error adds no log line, yet the file is still written.
  refreshIdentityOnce();
  EXPECT_EQ(getIdentity().UserPrincipalName, "");
  EXPECT_EQ(log_.lines().size(), 1u);  // the dsregcmd line
  EXPECT_TRUE(enttest::exists(identityFile()));
}

TEST_F(IdentityTest, RefresherTicksEvery120Seconds) {
  // Durations are in nanoseconds: 119'000'000'000 is 119 s. Ticks come only from this clock's
  // time, so 119 s gives no tick within a 50 ms real wait, and one more second gives the first.
  base::ManualClock clock;
  // The refresher must be gone before the clock it sleeps on, also when an
  // assertion below ends the test early.
  struct StopRefresher {
    ~StopRefresher() { stopIdentityRefresher(); }
  } stopAtEnd;
  setLoggedOnUserSource([] { return base::Result<std::string>(std::string("u")); });
  startIdentityRefresher(clock);
  EXPECT_TRUE(log_.has("[identity] identity refresher started (interval=120s)"));
  // The refresher must be asleep on the clock before an advance, or the advance could be missed.
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(base::Duration(119'000'000'000));
  EXPECT_FALSE(waitForRefresherTicks(1, base::Duration(50'000'000)));
  clock.advance(base::Duration(1'000'000'000));
  ASSERT_TRUE(waitForRefresherTicks(1, base::Duration(10'000'000'000)));
  EXPECT_EQ(getIdentity().DisplayName, "u");
  // Advance only once the refresher sleeps again: moving the clock while it
  // is still finishing its tick would count as a missed tick.
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(base::Duration(120'000'000'000));
  ASSERT_TRUE(waitForRefresherTicks(2, base::Duration(10'000'000'000)));
  // Stops while it waits for the next tick.
  stopIdentityRefresher();
  // With the destructor, stopIdentityRefresher runs three times, so repeated stops must be
  // harmless.
  stopIdentityRefresher();
}

}  // namespace
}  // namespace enterprise
