/*
 * Tests how dsregcmd's status report becomes Entra facts. parseDsregStatus and parseDsregBool are
 * checked on literal text. detectEntraInfo is checked three ways: through testdata folders of
 * scripted commands, through a hanging command under a manual clock, and through an in-memory fake
 * that records its calls. Each case clears the captured log first, so the expected "[identity]"
 * lines come from that run only.
 */
#include "enterprise/entra.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "enterprise/enterprise_test_util.h"
#include "platform/fake/system_commands.h"
#include "platform/system_commands.h"
#include "support/manual_clock.h"

namespace enterprise {
namespace {

// The cases show the precedence. AzureAdJoined with DomainJoined gives Hybrid; AzureAdJoined alone
// gives Entra; DomainJoined with WorkplaceJoined gives Registered; DomainJoined alone gives
// Domain. Values match regardless of case, and blanks around the colon are optional. A value that
// is neither YES nor NO counts as unset. Only the first line naming a flag is read, so a later YES
// cannot undo an earlier NO.
TEST(ParseDsreg, JoinTypesAndFlags) {
  struct Case {
    const char* name;
    const char* output;
    const char* joinType;
  };
  const Case cases[] = {
      {"hybrid", "AzureAdJoined : YES\nDomainJoined : YES\n", "Hybrid Joined"},
      {"entra", "AzureAdJoined : YES\nDomainJoined : NO\nWorkplaceJoined : YES\n", "Entra Joined"},
      {"registered before domain", "DomainJoined : YES\nWorkplaceJoined : YES\n", "Registered"},
      {"domain", "AzureAdJoined : NO\nDomainJoined : yes\n", "Domain Joined"},
      {"no flag", "nothing here\n", "Not Joined"},
      {"empty", "", "Not Joined"},
      {"no blanks around the colon", "AzureAdJoined:YES\n", "Entra Joined"},
      {"a flag that is neither", "AzureAdJoined : MAYBE\n", "Not Joined"},
      {"first match counts", "AzureAdJoined : NO\nAzureAdJoined : YES\n", "Not Joined"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDsregStatus(c.output).info.joinType, c.joinType) << c.name;
  }
  // Leading blanks are skipped and the field name matches regardless of case.
  EXPECT_TRUE(parseDsregBool("  workplacejoined : yes", "WorkplaceJoined"));
  // The field name is matched literally.
  EXPECT_FALSE(parseDsregBool("AzureXAdJoined : YES", "Azure.AdJoined"));
  // The dot matches only itself, not any character.
  EXPECT_TRUE(parseDsregBool("Azure.AdJoined : YES", "Azure.AdJoined"));
}

// A DeviceId is kept only in its full 36-character form, and trailing "\r" is dropped. The UPN
// comes from UserName when it is one word containing "@"; otherwise it comes from the text after
// ", " in "Executing Account Name". A UserName with extra words gives no UPN. The parser itself
// keeps a machine UPN ending in "$".
TEST(ParseDsreg, DeviceIdAndUPN) {
  struct Case {
    const char* name;
    const char* output;
    const char* deviceId;
    const char* upn;
  };
  const Case cases[] = {
      {"crlf lines", "DeviceId : 6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B\r\nUserName : a@b.com\r\n",
       "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B", "a@b.com"},
      {"executing account", "Executing Account Name : DOM\\bob, bob@x.org\r\n", "", "bob@x.org"},
      {"user name first", "UserName : u@x\nExecuting Account Name : D\\v, v@x\n", "", "u@x"},
      {"user name without at", "UserName : bob\nExecuting Account Name : D\\v, v@x\n", "", "v@x"},
      {"user name with more words", "UserName : a@b c\n", "", ""},
      {"short device id", "DeviceId : 6f1c2a3b-4d5e-4f60-8a7b\n", "", ""},
      {"machine upn kept by the parser", "UserName : PC$@x.com\n", "", "PC$@x.com"},
  };
  for (const auto& c : cases) {
    dsregStatus s = parseDsregStatus(c.output);
    EXPECT_EQ(s.info.deviceId, c.deviceId) << c.name;
    EXPECT_EQ(s.info.upn, c.upn) << c.name;
  }
}

// detectEntraInfo through the fake command scripts of testdata.
class DetectEntra : public ::testing::Test {
 protected:
  // Runs the commands of `folder` (empty: none).
  void use(const std::string& folder) {
    // An empty folder leaves no system folder set, so every command fails to start;
    // FailuresGiveEmptyFacts relies on this.
    commands_ = platform::newFolderCommands(folder.empty() ? "" : enttest::kCommands + "/" + folder,
                                            base::systemClock());
  }
  enttest::LogCapture log_;
  std::shared_ptr<platform::SystemCommands> commands_;
};

// Each folder's script must yield this device ID, join type and UPN, plus a summary line with the
// three flags and the join type. In machine_upn, detectEntraInfo drops the reported machine UPN.
TEST_F(DetectEntra, ReadsTheReport) {
  struct Case {
    const char* folder;
    entraInfo want;
    const char* line;
  };
  const Case cases[] = {
      {"hybrid",
       {"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", "Hybrid Joined", "alice@contoso.com"},
       "[identity] dsregcmd: AzureAdJoined=true DomainJoined=true WorkplaceJoined=false "
       "upn=\"alice@contoso.com\" \u2192 Hybrid Joined"},
      {"registered",
       {"", "Registered", "bob@contoso.com"},
       "[identity] dsregcmd: AzureAdJoined=false DomainJoined=true WorkplaceJoined=true "
       "upn=\"bob@contoso.com\" \u2192 Registered"},
      {"machine_upn",
       {"0A1B2C3D-0000-4000-8000-00000000ABCD", "Entra Joined", ""},
       "[identity] dsregcmd: AzureAdJoined=true DomainJoined=false WorkplaceJoined=false upn=\"\" "
       "\u2192 Entra Joined"},
  };
  for (const auto& c : cases) {
    log_.clear();
    use(c.folder);
    EXPECT_EQ(detectEntraInfo(*commands_), c.want) << c.folder;
    EXPECT_TRUE(log_.has(c.line)) << c.folder;
  }
  // machine_upn is the last case, so the log now holds only that run's lines, including the
  // discard.
  EXPECT_TRUE(
      log_.has("[identity] dsregcmd returned machine UPN \"WS-0042$@contoso.com\" \u2014 "
               "discarding (will await extension push)"));
}

// A command that cannot start, or that exits with a nonzero status, gives an all-empty entraInfo
// and exactly one log line.
TEST_F(DetectEntra, FailuresGiveEmptyFacts) {
  struct Case {
    const char* folder;  // nullptr: no system folder
    const char* line;
  };
  const Case cases[] = {
      {nullptr,
       "[identity] dsregcmd failed (device may not be Entra joined): exec: \"dsregcmd\": cannot be "
       "started: no system folder is set"},
      {"exit_code", "[identity] dsregcmd failed (device may not be Entra joined): exit status 3"},
  };
  for (const auto& c : cases) {
    log_.clear();
    use(c.folder ? c.folder : "");
    EXPECT_EQ(detectEntraInfo(*commands_), entraInfo{});
    EXPECT_EQ(log_.lines(), std::vector<std::string>{c.line});
  }
}

TEST_F(DetectEntra, KilledAtTheThreeSecondLimit) {
  // Only the mover thread moves this clock, by 0.5 s every 5 ms of real time, so the 3-second
  // limit is passed after about six steps.
  testsupport::ManualClock clock{testsupport::ManualClock::Sleep::Blocks, base::Time::unix(0, 0),
                                 0};
  auto hang = platform::newFolderCommands(enttest::kCommands + "/hang", clock);
  std::atomic<bool> done{false};
  // Time moves on until the run has ended; the command itself sleeps 30 s.
  std::jthread mover([&](std::stop_token st) {
    while (!done && !st.stop_requested()) {
      clock.advance(base::Duration(500'000'000));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto start = std::chrono::steady_clock::now();
  entraInfo got = detectEntraInfo(*hang);
  done = true;
  EXPECT_EQ(got, entraInfo{});
  // This bound is well under the script's 30 s, so the run was ended by the limit rather than by
  // the script finishing.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{"[identity] dsregcmd failed (device may not be Entra joined): "
                                     "context deadline exceeded"});
}

// Exactly one call is recorded: "dsregcmd" with the sole argument "/status" and the shared
// platform::kSystemCommandLimit.
TEST(DetectEntraFake, AsksForStatusWithTheLimit) {
  auto fake = std::make_shared<platform::fake::FakeSystemCommands>();
  fake->setOutput("dsregcmd", "AzureAdJoined : YES\n");
  enttest::LogCapture log;
  EXPECT_EQ(detectEntraInfo(*fake).joinType, "Entra Joined");
  auto calls = fake->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "dsregcmd");
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"/status"});
  EXPECT_EQ(calls[0].limit, platform::kSystemCommandLimit);
}

}  // namespace
}  // namespace enterprise
