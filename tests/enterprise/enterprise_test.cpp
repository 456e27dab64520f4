/*
 * Starts the enterprise side on a router and checks what it mounts, creates and logs. A good start
 * mounts all six paths, makes the config folder 0700 with owner-only files, starts two sleeping
 * loops and logs their start lines in a fixed order. A queue path that is not a folder only costs
 * the flusher. A home that cannot hold the config folder fails the start with nothing mounted or
 * logged. RegisterTest gives each test fake host names, commands from the "hybrid" folder and its
 * own temporary home.
 */
#include "enterprise/enterprise.h"

#include <gtest/gtest.h>

#include "enterprise/enterprise_test_util.h"
#include "enterprise/identity/identity.h"
#include "enterprise/options.h"
#include "platform/fake/host_names.h"
#include "platform/host_names.h"
#include "platform/system_commands.h"
#include "records/policy_holder.h"
#include "support/manual_clock.h"

namespace enterprise {
namespace {

// Every path a started side must mount. The registered log line names them in this same order.
const char* const kPaths[] = {"/health",    "/agent/identity", "/siem/config",
                              "/siem/test", "/siem/event",     "/config/webmail"};

// SetUp swaps the fake host names and the folder commands into env_. Tests either use env_ as it
// is or copy it and change one member, as the first test does with the clock.
class RegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.hostNames = &names_;
    env_.systemCommands = commands_.get();
  }
  enttest::TempDir home_;
  enttest::LogCapture log_;
  platform::fake::FakeHostNames names_;
  std::shared_ptr<platform::SystemCommands> commands_ =
      platform::newFolderCommands(enttest::kCommands + "/hybrid", base::systemClock());
  platform::Env env_ = platform::systemEnv();
  records::policyHolder pol_{base::systemClock()};
};

TEST_F(RegisterTest, BringsTheSideUpInOrder) {
  enttest::EnvVar home("HOME", home_.path().c_str());
  // The loops sleep on this manual clock, so they never run a second pass during the test.
  // waitForSleepers(2) only returns once both of them have reached their sleep.
  testsupport::ManualClock clock{testsupport::ManualClock::Sleep::Blocks, base::Time::unix(0, 0),
                                 0};
  platform::Env env = env_;
  env.clock = &clock;
  // Declared after the clock: its background work stops before the clock
  // is gone, also when an assertion below ends the test early.
  Enterprise side(env, Options{}, pol_);
  Context& cx = side.context();
  auto mux = std::make_shared<net::Router>();
  auto r = side.start(*mux);
  ASSERT_TRUE(r) << r.error().message();
  // Both loops sleep on the Env's clock.
  EXPECT_TRUE(clock.waitForSleepers(2));
  const std::string dir = home_.file(".pelagrin");
  EXPECT_EQ(cx.configDir(), dir);
  // The folder is 0700, and both files in it are owner-only at 0600.
  EXPECT_EQ(enttest::fileMode(dir), 0700u);
  EXPECT_EQ(enttest::fileMode(dir + "/identity.json"), 0600u);
  EXPECT_EQ(enttest::fileMode(dir + "/device_id"), 0600u);
  for (const char* p : kPaths) EXPECT_NE(mux->find(p), nullptr) << p;

  // The merge's lines, the refresher, the flusher, then the registered line.
  auto lines = log_.lines();
  // Returns the index of the first line starting with the prefix, or -1 if none does. The
  // EXPECT_GT checks below therefore prove order as well as presence.
  auto at = [&](const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  };
  int merge = at("[identity] name=");
  int refresher = at("[identity] identity refresher started (interval=120s)");
  int flusher = at("[siem][queue] retry flusher started");
  EXPECT_GE(merge, 0);
  EXPECT_GT(refresher, merge);
  EXPECT_GT(flusher, refresher);
  EXPECT_TRUE(enttest::exists(dir + "/siem_queue"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "[enterprise] endpoints registered: /health, /agent/identity, /siem/config, "
            "/siem/test, /siem/event, /config/webmail");
  EXPECT_EQ(getIdentity(cx).UserPrincipalName, "alice@contoso.com");
  EXPECT_EQ(getIdentity(cx).EntraJoinType, "Hybrid Joined");

  // Served through a real server; the identity answer is the stored record.
  enttest::TestServer server(mux);
  ASSERT_TRUE(server.started());
  auto id = server.send("GET", "/agent/identity");
  EXPECT_EQ(id.status, 200);
  // Over HTTP the record goes out as compact JSON plus a newline. On disk the same record is kept
  // in its indented encoding.
  EXPECT_EQ(id.body, base::json::encode(getIdentity(cx)) + "\n");
  EXPECT_EQ(enttest::contents(dir + "/identity.json"), base::json::encodeIndent(getIdentity(cx)));
}

TEST_F(RegisterTest, QueueFolderFailureLeavesTheRoutes) {
  enttest::EnvVar home("HOME", home_.path().c_str());
  // A plain file where the queue folder belongs makes creating that folder fail.
  ASSERT_EQ(::mkdir(home_.file(".pelagrin").c_str(), 0700), 0);
  ASSERT_TRUE(base::writeFileOwnerOnly(home_.file(".pelagrin/siem_queue"), "not a folder"));
  net::Router mux;
  Enterprise side(env_, Options{}, pol_);
  // The start still succeeds. Only the flusher is skipped, and every route stays mounted.
  ASSERT_TRUE(side.start(mux));
  bool warned = false;
  for (const auto& l : log_.lines()) {
    if (l.rfind("[siem][queue] WARNING: failed to create queue dir: ", 0) == 0) warned = true;
    EXPECT_NE(l.rfind("[siem][queue] retry flusher started", 0), 0u) << l;
  }
  EXPECT_TRUE(warned);
  for (const char* p : kPaths) EXPECT_NE(mux.find(p), nullptr) << p;
}

TEST_F(RegisterTest, NoConfigDirMountsNothing) {
  struct Case {
    const char* name;
    bool homeIsFile;
    std::string error;
  };
  const Case cases[] = {
      {"no home", false,
       "failed to create config dir: cannot determine home directory: $HOME is not defined"},
      {"home is a file", true,
       "failed to create config dir: mkdir " + home_.file("f") + ": not a directory"},
  };
  for (const auto& c : cases) {
    // Held in an optional so that each case sets or clears HOME only for its own pass through the
    // loop.
    std::optional<enttest::EnvVar> home;
    if (c.homeIsFile) {
      ASSERT_TRUE(base::writeFileOwnerOnly(home_.file("f"), "x"));
      home.emplace("HOME", home_.file("f").c_str());
    } else {
      home.emplace("HOME", nullptr);
    }
    log_.clear();
    net::Router mux;
    // This route is mounted before the failed start, to show that the start leaves earlier routes
    // in place.
    mux.handle("/healthz", [](net::Request&, net::Response& w) { w.write("ok"); });
    Enterprise side(env_, Options{}, pol_);
    auto r = side.start(mux);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    for (const char* p : kPaths) EXPECT_EQ(mux.find(p), nullptr) << c.name << " " << p;
    EXPECT_NE(mux.find("/healthz"), nullptr) << c.name;
    // The failure comes back only through the result; nothing at all is logged.
    EXPECT_TRUE(log_.lines().empty()) << c.name;
  }
}

}  // namespace
}  // namespace enterprise
