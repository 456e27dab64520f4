#include "monitor/rules/remote_debugging.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/event_delivery.h"
#include "monitor/monitor.h"
#include "monitor/monitor_fixture.h"
#include "platform/fake/event_tracing.h"
#include "platform/fake/processes.h"
#include "support/manual_clock.h"

namespace monitor {
namespace {

using platform::fake::FakeEventTracing;
using platform::fake::FakeProcess;
using platform::fake::FakeProcesses;
using platform::fake::FakeTraceEvent;
using platform::fake::kFakeCommandLineAddress;
using platform::fake::kFakeParametersAddress;
using platform::fake::kFakePebAddress;
using platform::fake::withCommandLine;

TEST(RemoteDebuggingFlags, FlagValues) {
  struct Row {
    const char* name;
    const char* commandLine;
    const char* flag;
    const char* want;
  } rows[] = {
      {"plain", "chrome.exe --remote-debugging-port=9222 --x", "--remote-debugging-port=", "9222"},
      {"at the end", "chrome.exe --remote-debugging-port=9222", "--remote-debugging-port=", "9222"},
      {"up to a tab", "a --user-data-dir=c:\\p\tb", "--user-data-dir=", "c:\\p"},
      {"quoted", "a --user-data-dir=\"c:\\my profile\" b", "--user-data-dir=", "c:\\my profile"},
      {"quote without its end", "a --user-data-dir=\"c:\\my profile",
       "--user-data-dir=", "c:\\my profile"},
      {"empty value", "a --user-data-dir= b", "--user-data-dir=", ""},
      {"absent", "chrome.exe --remote-debugging-pipe", "--remote-debugging-port=", ""},
      {"first occurrence", "a --user-data-dir=one --user-data-dir=two", "--user-data-dir=", "one"},
  };
  for (const Row& r : rows) EXPECT_EQ(isFlagValue(r.commandLine, r.flag), r.want) << r.name;
}

TEST(RemoteDebuggingFlags, RemoteDebugDedupeKeyAndChildProcesses) {
  EXPECT_TRUE(isHasRemoteDebug("x --remote-debugging-port=1"));
  EXPECT_TRUE(isHasRemoteDebug("x --remote-debugging-pipe"));
  EXPECT_FALSE(isHasRemoteDebug("x --remote-debugging"));
  EXPECT_EQ(isCDPDedupeKey("c --remote-debugging-port=9222 --user-data-dir=\"c:\\t\\p\""),
            "9222|c:\\t\\p");
  EXPECT_EQ(isCDPDedupeKey("c --remote-debugging-pipe --user-data-dir=c:\\p"), "|c:\\p");

  struct Row {
    const char* commandLine;
    bool child;
  } rows[] = {
      {"chrome.exe --type=renderer --remote-debugging-port=9222", true},
      {"\"c:\\program files\\chrome.exe\" --type=gpu-process", true},
      {"chrome.exe\t--type=utility", true},
      {"chrome.exe --user-data-dir=\"c:\\x --type=y\" --remote-debugging-port=9222", false},
      {"chrome.exe --user-data-dir=c:\\x--type=y --remote-debugging-port=9222", false},
      {"chrome.exe --remote-debugging-port=9222", false},
      // An escaped quote neither opens nor closes a quoted run.
      {"chrome.exe \"https://x/\\\" --type=x\" --remote-debugging-port=9222", false},
      {"chrome.exe x\\\"y --type=renderer --remote-debugging-port=9222", true},
      // Two quotes inside a quoted run are a literal one: the run goes on.
      {"chrome.exe \"a\"\"b --type=x\" --remote-debugging-port=9222", false},
      // The program name is no switch.
      {"--type=gpu-process --remote-debugging-port=9222", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(isBrowserChildProcess(r.commandLine), r.child) << r.commandLine;
}

class RemoteDebugging : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    previousProcesses_ = platform::setProcesses(procs_);
    setMonitorClock(&clock_);
    previousEmit_ = emitInfoStealerEventFn;
    emitInfoStealerEventFn = [this](const InfoStealerEvent& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
    };
    records::Policy p;
    p.InfoStealer.DebugLog = true;
    installPolicy(p);
  }
  void TearDown() override {
    emitInfoStealerEventFn = previousEmit_;
    setMonitorClock(nullptr);
    platform::setProcesses(previousProcesses_);
    MonitorTest::TearDown();
  }
  std::vector<InfoStealerEvent> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // A process start of `image` as id `pid`, with `commandLine` in its memory.
  FakeTraceEvent start(uint32_t pid, const std::string& image, const std::string& commandLine) {
    procs_->add(pid, withCommandLine("C:\\Program Files\\app\\" + image, commandLine));
    return testing::processStartEvent(
        std::to_string(pid), "\\Device\\HarddiskVolume3\\Program Files\\app\\" + image, "880");
  }

  std::shared_ptr<FakeProcesses> procs_ = std::make_shared<FakeProcesses>();
  std::shared_ptr<platform::Processes> previousProcesses_;
  testsupport::ManualClock clock_{
      base::Time::fromUnixNano(1'765'821'600'000'000'000)};  // 2025-12-15 18:00 UTC
  std::function<void(const InfoStealerEvent&)> previousEmit_;
  std::mutex mu_;
  std::vector<InfoStealerEvent> events_;
};

TEST_F(RemoteDebugging, CommandLineFromTheEnvironmentBlock) {
  infoStealerMonitor mon;
  const std::string cmd = "\"C:\\Program Files\\Google\\Chrome\\chrome.exe\" --flag=\xc3\xa9";
  struct Row {
    const char* name;
    std::function<void(FakeProcess&)> change;
    bool opens;
    std::string want;  // the line, or the error
    bool ok;
  } rows[] = {
      {"read", [](FakeProcess&) {}, true, cmd, true},
      {"cannot be opened", [](FakeProcess&) {}, false, "open: The parameter is incorrect.", false},
      {"read access denied", [](FakeProcess& p) { p.deniedAccess = {0x410}; }, true,
       "open: Access is denied.", false},
      {"query status", [](FakeProcess& p) { p.basicStatus = 0xC0000022; }, true,
       "ntqip status=0xc0000022", false},
      {"no environment block", [](FakeProcess& p) { p.basic.PebBaseAddress = 0; }, true, "nil peb",
       false},
      {"parameters pointer unreadable", [](FakeProcess& p) { p.memory.erase(kFakePebAddress); },
       true,
       "read ProcessParameters: Only part of a ReadProcessMemory or WriteProcessMemory request "
       "was completed.",
       false},
      {"null parameters pointer",
       [](FakeProcess& p) { platform::fake::putU64(p, kFakePebAddress + 0x20, 0); }, true,
       "read ProcessParameters: <nil>", false},
      {"length unreadable", [](FakeProcess& p) { p.memory[kFakeParametersAddress].resize(0x71); },
       true,
       "read cmdline len: Only part of a ReadProcessMemory or WriteProcessMemory request was "
       "completed.",
       false},
      {"length 0",
       [](FakeProcess& p) { platform::fake::putU16(p, kFakeParametersAddress + 0x70, 0); }, true,
       "", true},
      {"buffer pointer unreadable",
       [](FakeProcess& p) { p.memory[kFakeParametersAddress].resize(0x7c); }, true,
       "read cmdline buf ptr: Only part of a ReadProcessMemory or WriteProcessMemory request "
       "was completed.",
       false},
      {"null buffer pointer",
       [](FakeProcess& p) { platform::fake::putU64(p, kFakeParametersAddress + 0x78, 0); }, true,
       "read cmdline buf ptr: <nil>", false},
      {"buffer unreadable", [](FakeProcess& p) { p.memory.erase(kFakeCommandLineAddress); }, true,
       "read cmdline buf: Only part of a ReadProcessMemory or WriteProcessMemory request was "
       "completed.",
       false},
      {"ends at the first zero unit",
       [](FakeProcess& p) {
         p.memory[kFakeCommandLineAddress][10] = 0;
         p.memory[kFakeCommandLineAddress][11] = 0;
       },
       true, cmd.substr(0, 5), true},
      {"an odd length takes whole units",
       [&cmd](FakeProcess& p) {
         platform::fake::putU16(p, kFakeParametersAddress + 0x70, 5);
         (void)cmd;
       },
       true, cmd.substr(0, 2), true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    procs_->remove(31);
    FakeProcess p = withCommandLine("C:\\chrome.exe", cmd);
    r.change(p);
    if (r.opens) procs_->add(31, p);
    base::Result<std::string> got = mon.commandLineFromPEB(31);
    ASSERT_EQ(got.ok(), r.ok) << (got.ok() ? *got : got.error().message());
    EXPECT_EQ(got.ok() ? *got : got.error().message(), r.want);
  }
}

TEST_F(RemoteDebugging, DedupeWindowRunsFromTheReport) {
  struct Row {
    const char* name;
    std::vector<int> seconds;
    std::vector<bool> seen;
  } rows[] = {
      {"again at 5 s and at 13 s", {0, 5, 13}, {false, true, false}},
      {"a suppressed launch does not extend the window", {0, 10, 14}, {false, true, false}},
      {"just inside the window", {0, 11}, {false, true}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    infoStealerMonitor mon;
    int at = 0;
    for (size_t i = 0; i < r.seconds.size(); ++i) {
      clock_.advance(std::chrono::seconds(r.seconds[i] - at));
      at = r.seconds[i];
      EXPECT_EQ(mon.cdpSeenRecently("9222|c:\\p"), r.seen[i]) << r.seconds[i];
    }
  }
}

// The monitor with its reported keys in view.
class SeenKeysMonitor : public infoStealerMonitor {
 public:
  size_t seenKeys() {
    std::lock_guard lock(cdpMu);
    return cdpSeen.size();
  }
};

TEST_F(RemoteDebugging, TheWindowIgnoresAWallClockSetBack) {
  SeenKeysMonitor mon;
  const std::string launch = "chrome.exe --remote-debugging-port=9222 --user-data-dir=c:\\p";
  mon.handleProcessStart(start(400, "chrome.exe", launch));
  clock_.setNow(clock_.now().add(-base::kHour));
  clock_.advance(std::chrono::seconds(13));
  mon.handleProcessStart(start(401, "chrome.exe", launch));
  EXPECT_EQ(events().size(), 2u);

  // Reported keys are pruned by their age, not by the wall clock.
  clock_.advance(std::chrono::seconds(61));
  mon.handleProcessStart(start(402, "chrome.exe", "chrome.exe --remote-debugging-port=1"));
  EXPECT_EQ(events().size(), 3u);
  EXPECT_EQ(mon.seenKeys(), 1u);
}

TEST_F(RemoteDebugging, ThroughTheEventSession) {
  FakeEventTracing tracing;
  auto stop = startInfoStealerMonitor(tracing);
  ASSERT_TRUE(stop.ok());
  const std::string s = "Pelagrin-InfoStealer";
  const std::string launch =
      "\"C:\\Program Files\\Google\\Chrome\\chrome.exe\" --remote-debugging-port=9222 "
      "--user-data-dir=\"C:\\Temp\\Prof\"";

  EXPECT_TRUE(tracing.inject(s, start(100, "chrome.exe", launch)));
  ASSERT_TRUE(tracing.waitIdle());
  clock_.advance(std::chrono::seconds(5));
  EXPECT_TRUE(tracing.inject(s, start(101, "chrome.exe", launch)));  // the same key, 5 s later
  EXPECT_TRUE(tracing.inject(
      s, start(102, "chrome.exe",
               "\"C:\\chrome.exe\" --type=renderer --remote-debugging-port=9222")));  // a child
  EXPECT_TRUE(tracing.inject(
      s, start(103, "notepad.exe", "notepad.exe --remote-debugging-port=9333")));    // no browser
  EXPECT_TRUE(tracing.inject(s, start(104, "MSEDGE.EXE", "msedge.exe --restore")));  // no flag
  ASSERT_TRUE(tracing.waitIdle());
  clock_.advance(std::chrono::seconds(8));
  EXPECT_TRUE(tracing.inject(s, start(105, "Brave.exe", "brave.exe --remote-debugging-pipe")));
  EXPECT_TRUE(tracing.inject(s, start(106, "chrome.exe", launch)));  // 13 s after the first
  ASSERT_TRUE(tracing.waitIdle());
  (*stop)();

  std::vector<InfoStealerEvent> got = events();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(*base::json::tryEncode(got[0]),
            "{\"command_line\":\"\\\"C:\\\\Program Files\\\\Google\\\\Chrome\\\\chrome.exe\\\" "
            "--remote-debugging-port=9222 --user-data-dir=\\\"C:\\\\Temp\\\\Prof\\\"\","
            "\"confidence\":\"medium\",\"decision\":\"remote_debugging_enabled\","
            "\"event\":\"infostealer_cdp_launch\",\"family\":\"cdp_launch\","
            "\"image\":\"\\\\Device\\\\HarddiskVolume3\\\\Program Files\\\\app\\\\chrome.exe\","
            "\"parent_pid\":\"880\",\"pid\":\"100\",\"ts\":\"2025-12-15T18:00:00Z\"}");
  EXPECT_EQ(eventField(got[1], "pid"), "105");
  EXPECT_EQ(eventField(got[1], "ts"), "2025-12-15T18:00:13Z");
  EXPECT_EQ(eventField(got[2], "pid"), "106");

  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                "[infostealer] monitor started (session=\"Pelagrin-InfoStealer\", detect-only)",
                "[infostealer] FAMILY-2 CDP launch pid=100 ppid=880 cmd=" + launch,
                "[infostealer] FAMILY-2 suppressed=dedup-window pid=101 key=9222|c:\\temp\\prof",
                "[infostealer] FAMILY-2 suppressed=child-type pid=102 cmd=\"C:\\chrome.exe\" "
                "--type=renderer --remote-debugging-port=9222",
                "[infostealer] FAMILY-2 CDP launch pid=105 ppid=880 cmd=brave.exe "
                "--remote-debugging-pipe",
                "[infostealer] FAMILY-2 CDP launch pid=106 ppid=880 cmd=" + launch,
                "[infostealer] stopping monitor; tearing down ETW session",
            }));
  // Every start refreshed the image cache; the command line was read for
  // browsers only.
  std::vector<std::string> reads;
  for (const std::string& c : procs_->calls()) {
    if (c.rfind("open ", 0) == 0 && c.find("0x410") != std::string::npos) reads.push_back(c);
  }
  EXPECT_EQ(reads,
            (std::vector<std::string>{"open 100 0x410", "open 101 0x410", "open 102 0x410",
                                      "open 104 0x410", "open 105 0x410", "open 106 0x410"}));
}

TEST_F(RemoteDebugging, WithoutDebugLogTheSuppressionsAreSilent) {
  installPolicy(records::Policy{});
  infoStealerMonitor mon;
  const std::string launch = "chrome.exe --remote-debugging-port=1 --user-data-dir=x";
  mon.handleProcessStart(start(200, "chrome.exe", launch));
  mon.handleProcessStart(start(201, "chrome.exe", launch));
  mon.handleProcessStart(
      start(202, "chrome.exe", "chrome.exe --type=gpu --remote-debugging-port=1"));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[infostealer] FAMILY-2 CDP launch pid=200 ppid=880 cmd=" + launch}));
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(RemoteDebugging, AnEscapedQuoteInAValueHidesNoLaunch) {
  infoStealerMonitor mon;
  const std::string launch = "chrome.exe \"https://x/\\\" --type=x\" --remote-debugging-port=9222";
  mon.handleProcessStart(start(300, "chrome.exe", launch));
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(eventField(events()[0], "command_line"), launch);
}

// Whoever starts the browser chooses its command line: a line end in it
// cannot start a line of the log, such as a forged delivery line.
TEST_F(RemoteDebugging, CommandLineCannotStartALogLine) {
  infoStealerMonitor mon;
  const std::string forged =
      "\n2025/12/15 18:00:00 [infostealer] event delivered to SIEM: infostealer_cdp_launch "
      "family=cdp_launch";
  const std::string escaped =
      "\\n2025/12/15 18:00:00 [infostealer] event delivered to SIEM: infostealer_cdp_launch "
      "family=cdp_launch";
  mon.handleProcessStart(
      start(300, "chrome.exe", "chrome.exe --remote-debugging-port=9222 \"--x=" + forged + "\""));
  mon.handleProcessStart(
      start(301, "chrome.exe", "chrome.exe --type=gpu --remote-debugging-port=1 \r" + forged));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[infostealer] FAMILY-2 CDP launch pid=300 ppid=880 cmd=chrome.exe "
                         "--remote-debugging-port=9222 \"--x=" +
                             escaped + "\"",
                         "[infostealer] FAMILY-2 suppressed=child-type pid=301 cmd=chrome.exe "
                         "--type=gpu --remote-debugging-port=1 \\r" +
                             escaped}));
}

}  // namespace
}  // namespace monitor
