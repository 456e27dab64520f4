/*
 * Tests the remote-debugging rule at three levels: the command-line helpers, handleProcessStart on
 * a RuleContext, and the whole monitor fed through a fake event session. The helpers read a switch
 * value, detect a debugging switch, build the dedupe key and decide whether a launch is a browser
 * child process. The fixture sends every emitted event into a mutex-guarded vector through sink_
 * and turns the debug log on. FakeProcesses answers the rule's image and command-line lookups, and
 * a ManualClock lets tests drive the dedupe window by advancing time. Tests check the events a
 * consumer receives, the log lines() and the lookups recorded by the fake.
 */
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
#include "monitor/process_start.h"
#include "monitor/rules/rule_context.h"
#include "platform/fake/event_tracing.h"
#include "platform/fake/processes.h"
#include "support/manual_clock.h"

namespace monitor {
namespace {

using platform::fake::FakeEventTracing;
using platform::fake::FakeProcess;
using platform::fake::FakeProcesses;
using platform::fake::FakeTraceEvent;

// isFlagValue returns the text after the flag, ending at the next space or tab. A value that opens
// with a quote is returned without its quotes, and a missing closing quote runs to the end of the
// line. An absent flag and an empty value both give "", and the first occurrence wins.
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
  // The row name is streamed into the failure message so a failing row can be found in the table.
  for (const Row& r : rows) EXPECT_EQ(isFlagValue(r.commandLine, r.flag), r.want) << r.name;
}

TEST(RemoteDebuggingFlags, RemoteDebugDedupeKeyAndChildProcesses) {
  // Only the exact port form with "=" or the pipe form counts; a bare "--remote-debugging" prefix
  // does not.
  EXPECT_TRUE(isHasRemoteDebug("x --remote-debugging-port=1"));
  EXPECT_TRUE(isHasRemoteDebug("x --remote-debugging-pipe"));
  EXPECT_FALSE(isHasRemoteDebug("x --remote-debugging"));
  // The key is the port and the user data directory joined by "|", with the directory's quotes
  // removed. The session test further down shows the directory is also lowercased.
  EXPECT_EQ(isCDPDedupeKey("c --remote-debugging-port=9222 --user-data-dir=\"c:\\t\\p\""),
            "9222|c:\\t\\p");
  // The pipe form has no port, so its key starts with "|". Two pipe launches on the same profile
  // therefore share a key.
  EXPECT_EQ(isCDPDedupeKey("c --remote-debugging-pipe --user-data-dir=c:\\p"), "|c:\\p");

  // A launch is a child when "--type=" starts its own whitespace-delimited token outside a quoted
  // run, after the program name. Text glued to a value ("c:\\x--type=y") or inside quotes does not
  // count.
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

// SetUp runs the base setup first and then puts the manual clock into env_ before any rule reads
// it. sink_ appends under mu_ because the event-session test delivers events from the monitor's
// own thread. DebugLog is on so that suppressed launches also write a line.
class RemoteDebugging : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    env_.clock = &clock_;
    sink_ = [this](const InfoStealerEvent& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
    };
    records::Policy p;
    p.InfoStealer.DebugLog = true;
    installPolicy(p);
  }
  // Returns a copy taken under the lock, so callers can inspect it while handlers keep appending.
  std::vector<InfoStealerEvent> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // A process start of `image` as id `pid`, started with `commandLine`.
  FakeTraceEvent start(uint32_t pid, const std::string& image, const std::string& commandLine) {
    FakeProcess p;
    p.image = "C:\\Program Files\\app\\" + image;
    p.commandLine = commandLine;
    procs_.add(pid, p);
    return testing::processStartEvent(
        std::to_string(pid), "\\Device\\HarddiskVolume3\\Program Files\\app\\" + image, "880");
  }

  FakeProcesses procs_;
  // A fixed start time keeps every "ts" field in the expected JSON and field checks predictable.
  testsupport::ManualClock clock_{
      base::Time::fromUnixNano(1'765'821'600'000'000'000)};  // 2025-12-15 18:00 UTC
  std::mutex mu_;
  std::vector<InfoStealerEvent> events_;
};

// Pid 32 exists but fails its command-line read; pid 33 is never registered. In both cases the
// rule looks up the image and then the command line, in that order, and stops there with no event
// and no log line, even with the debug log on.
TEST_F(RemoteDebugging, AnUnreadableCommandLineGivesNoEvent) {
  FakeProcess denied;
  denied.image = "C:\\Program Files\\app\\chrome.exe";
  denied.commandLine = "chrome.exe --remote-debugging-port=9222";
  denied.commandLineError = base::Error("read cmdline buf: Access is denied.");
  procs_.add(32, denied);  // id 33: the process has already ended
  RuleContext ctx = ruleContext(procs_);
  for (const char* pid : {"32", "33"}) {
    SCOPED_TRACE(pid);
    // Calls are cleared on each pass so each pid's lookups are compared on their own.
    procs_.clearCalls();
    handleProcessStart(ctx, testing::processStartEvent(
                                pid, "\\Device\\HarddiskVolume3\\Program Files\\app\\chrome.exe"));
    EXPECT_EQ(procs_.calls(), (std::vector<std::string>{std::string("image ") + pid,
                                                        std::string("commandLine ") + pid}));
  }
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(lines().empty());
}

// The browser's reading of its switches decides what is a child process:
// one event for each launch that the browser runs as itself.
TEST_F(RemoteDebugging, ChildProcessesAsTheBrowserReadsItsSwitches) {
  // These rows follow the browser's own parsing. "--" ends switch parsing, and the last --type
  // wins. An empty or valueless type means the process is the browser itself, a quoted argument is
  // one argument, and "--typex" is a different switch.
  struct Row {
    const char* name;
    const char* commandLine;
    bool reported;
  } rows[] = {
      {"a renderer", "chrome.exe --type=renderer --remote-debugging-port=9201", false},
      {"switches end at --", "chrome.exe --remote-debugging-port=9202 -- --type=x", true},
      {"a type before --", "chrome.exe --type=gpu --remote-debugging-port=9203 -- x", false},
      {"an empty type", "chrome.exe --type= --remote-debugging-port=9204", true},
      {"a type without a value", "chrome.exe --type --remote-debugging-port=9205", true},
      {"the last type is empty",
       "chrome.exe --type=renderer --remote-debugging-port=9206 --type=", true},
      {"the last type is not", "chrome.exe --type= --type=utility --remote-debugging-port=9207",
       false},
      {"a type in a quoted value",
       "chrome.exe \"--user-data-dir=c:\\p --type=x\" "
       "--remote-debugging-port=9208",
       true},
      {"another switch", "chrome.exe --typex=1 --remote-debugging-port=9209", true},
  };
  // One context serves every row, but each row uses a different port, so no row falls inside
  // another's dedupe window.
  RuleContext ctx = ruleContext(procs_);
  uint32_t pid = 500;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Events accumulate across rows, so each row is judged by the growth of the count rather than
    // its total.
    const size_t before = events().size();
    handleProcessStart(ctx, start(pid++, "chrome.exe", r.commandLine));
    const std::vector<InfoStealerEvent> now = events();
    ASSERT_EQ(now.size(), before + (r.reported ? 1 : 0));
    if (r.reported) {
      // The event carries the command line exactly as read.
      EXPECT_EQ(now.back().at("command_line").text(), r.commandLine);
    }
  }
}

// Each row builds its own ReportedLaunches: the first call for a key answers false and records it,
// and later calls answer whether it is still inside the window. In row two, the launch at 10 s is
// suppressed but the one at 14 s is not, although it is only 4 s after the suppressed one. So the
// window runs from the report at 0 and is not pushed out by suppressed launches. Rows one and
// three place its end after 11 s and by 13 s.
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
    ReportedLaunches launches(clock_);
    int at = 0;
    for (size_t i = 0; i < r.seconds.size(); ++i) {
      // The clock is shared across rows and never goes back, so each step advances by the gap
      // since the row's previous mark.
      clock_.advance(std::chrono::seconds(r.seconds[i] - at));
      at = r.seconds[i];
      EXPECT_EQ(launches.cdpSeenRecently("9222|c:\\p"), r.seen[i]) << r.seconds[i];
    }
  }
}

// The wall clock is set back an hour and then moved 13 s forward. The second launch is still
// reported, so the window is measured by elapsed time and not by comparing wall-clock readings.
TEST_F(RemoteDebugging, TheWindowIgnoresAWallClockSetBack) {
  RuleContext ctx = ruleContext(procs_);
  const std::string launch = "chrome.exe --remote-debugging-port=9222 --user-data-dir=c:\\p";
  handleProcessStart(ctx, start(400, "chrome.exe", launch));
  clock_.setNow(clock_.now().add(-base::kHour));
  clock_.advance(std::chrono::seconds(13));
  handleProcessStart(ctx, start(401, "chrome.exe", launch));
  EXPECT_EQ(events().size(), 2u);

  // Reported keys are pruned by their age, not by the wall clock.
  clock_.advance(std::chrono::seconds(61));
  // A different key, 61 s after the last report of the first one: ctx.launches holds only the new
  // key, so the old key was pruned by its elapsed age even though the wall clock now reads earlier
  // than when the key was first recorded.
  handleProcessStart(ctx, start(402, "chrome.exe", "chrome.exe --remote-debugging-port=1"));
  EXPECT_EQ(events().size(), 3u);
  EXPECT_EQ(ctx.launches.size(), 1u);
}

TEST_F(RemoteDebugging, ThroughTheEventSession) {
  FakeEventTracing tracing;
  // startInfoStealerMonitor returns a stop function, which is called once all injected events have
  // been handled.
  auto stop = startInfoStealerMonitor(envWith(tracing, procs_));
  ASSERT_TRUE(stop.ok());
  const std::string s = "Pelagrin-InfoStealer";
  const std::string launch =
      "\"C:\\Program Files\\Google\\Chrome\\chrome.exe\" --remote-debugging-port=9222 "
      "--user-data-dir=\"C:\\Temp\\Prof\"";

  EXPECT_TRUE(tracing.inject(s, start(100, "chrome.exe", launch)));
  // waitIdle before each clock advance makes sure the earlier events were handled at the earlier
  // time.
  ASSERT_TRUE(tracing.waitIdle());
  clock_.advance(std::chrono::seconds(5));
  EXPECT_TRUE(tracing.inject(s, start(101, "chrome.exe", launch)));  // the same key, 5 s later
  // A child process with the same port but no user data directory, so its key differs from the
  // first launch's key; it is suppressed for its type.
  EXPECT_TRUE(tracing.inject(
      s, start(102, "chrome.exe",
               "\"C:\\chrome.exe\" --type=renderer --remote-debugging-port=9222")));  // a child
  EXPECT_TRUE(tracing.inject(
      s, start(103, "notepad.exe", "notepad.exe --remote-debugging-port=9333")));    // no browser
  // A browser image named in capitals is still recognised as a browser, so its command line is
  // read (see reads below). It has no debugging switch, so it writes no line.
  EXPECT_TRUE(tracing.inject(s, start(104, "MSEDGE.EXE", "msedge.exe --restore")));  // no flag
  ASSERT_TRUE(tracing.waitIdle());
  clock_.advance(std::chrono::seconds(8));
  // This launch comes 13 s after the first and has a pipe key of its own, so it is reported.
  EXPECT_TRUE(tracing.inject(s, start(105, "Brave.exe", "brave.exe --remote-debugging-pipe")));
  EXPECT_TRUE(tracing.inject(s, start(106, "chrome.exe", launch)));  // 13 s after the first
  ASSERT_TRUE(tracing.waitIdle());
  (*stop)();

  std::vector<InfoStealerEvent> got = events();
  ASSERT_EQ(got.size(), 3u);
  // The encoded event has its keys in alphabetical order, and its image is the device path taken
  // from the start event.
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

  // The dedupe line shows the key with the user data directory lowercased.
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
  std::vector<std::string> images;
  std::vector<std::string> reads;
  // rfind with position 0 is a starts-with test, so each call is sorted by its prefix.
  for (const std::string& c : procs_.calls()) {
    if (c.rfind("image ", 0) == 0) images.push_back(c);
    if (c.rfind("commandLine ", 0) == 0) reads.push_back(c);
  }
  EXPECT_EQ(images, (std::vector<std::string>{"image 100", "image 101", "image 102", "image 103",
                                              "image 104", "image 105", "image 106"}));
  // Pid 103 is missing because its image is no browser, so its command line is never read.
  EXPECT_EQ(reads,
            (std::vector<std::string>{"commandLine 100", "commandLine 101", "commandLine 102",
                                      "commandLine 104", "commandLine 105", "commandLine 106"}));
}

// A default Policy replaces the fixture's and turns the debug log off. The duplicate launch 201
// and the child 202 are still suppressed, but only the report line is written.
TEST_F(RemoteDebugging, WithoutDebugLogTheSuppressionsAreSilent) {
  installPolicy(records::Policy{});
  RuleContext ctx = ruleContext(procs_);
  const std::string launch = "chrome.exe --remote-debugging-port=1 --user-data-dir=x";
  handleProcessStart(ctx, start(200, "chrome.exe", launch));
  handleProcessStart(ctx, start(201, "chrome.exe", launch));
  handleProcessStart(ctx,
                     start(202, "chrome.exe", "chrome.exe --type=gpu --remote-debugging-port=1"));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[infostealer] FAMILY-2 CDP launch pid=200 ppid=880 cmd=" + launch}));
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(RemoteDebugging, AnEscapedQuoteInAValueHidesNoLaunch) {
  RuleContext ctx = ruleContext(procs_);
  // The backslash-escaped quote does not close the quoted run, so "--type=x" stays inside quotes
  // and the launch is not a child.
  const std::string launch = "chrome.exe \"https://x/\\\" --type=x\" --remote-debugging-port=9222";
  handleProcessStart(ctx, start(300, "chrome.exe", launch));
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(eventField(events()[0], "command_line"), launch);
}

// Whoever starts the browser chooses its command line: a line end in it
// cannot start a line of the log, such as a forged delivery line.
TEST_F(RemoteDebugging, CommandLineCannotStartALogLine) {
  RuleContext ctx = ruleContext(procs_);
  const std::string forged =
      "\n2025/12/15 18:00:00 [infostealer] event delivered to SIEM: infostealer_cdp_launch "
      "family=cdp_launch";
  const std::string escaped =
      "\\n2025/12/15 18:00:00 [infostealer] event delivered to SIEM: infostealer_cdp_launch "
      "family=cdp_launch";
  // The line break sits inside a quoted switch value of a reported launch, and is written to the
  // log as the two characters backslash and n.
  handleProcessStart(ctx, start(300, "chrome.exe",
                                "chrome.exe --remote-debugging-port=9222 \"--x=" + forged + "\""));
  // A carriage return and a line feed in a suppressed child's command line are escaped the same
  // way in its suppression line.
  handleProcessStart(
      ctx, start(301, "chrome.exe", "chrome.exe --type=gpu --remote-debugging-port=1 \r" + forged));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[infostealer] FAMILY-2 CDP launch pid=300 ppid=880 cmd=chrome.exe "
                         "--remote-debugging-port=9222 \"--x=" +
                             escaped + "\"",
                         "[infostealer] FAMILY-2 suppressed=child-type pid=301 cmd=chrome.exe "
                         "--type=gpu --remote-debugging-port=1 \\r" +
                             escaped}));
}

// A browser started on a URL with a token: the log lines show the URLs of
// the command line redacted, the event carries the command line as read.
TEST_F(RemoteDebugging, CommandLineURLsRedactedInTheLogOnly) {
  RuleContext ctx = ruleContext(procs_);
  const std::string launch =
      "\"C:\\chrome.exe\" --remote-debugging-port=9222 --app=https://u:pw@x.example/"
      "?apiKey=K1&q=1 \"https://y.example/cb#access_token=T1\"";
  handleProcessStart(ctx, start(300, "chrome.exe", launch));
  // The appended type makes the same launch a child. Its key matches the launch just reported, yet
  // the line gives child-type rather than dedup-window, so the child check runs before the dedupe
  // check.
  handleProcessStart(ctx, start(301, "chrome.exe", launch + " --type=renderer"));
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(eventField(events()[0], "command_line"), launch);
  // The user credentials become "xxxxx", and the apiKey and access_token values become REDACTED;
  // other query parameters such as q=1 stay as they were.
  const std::string shown =
      "\"C:\\chrome.exe\" --remote-debugging-port=9222 --app=https://xxxxx@x.example/"
      "?apiKey=REDACTED&q=1 \"https://y.example/cb#access_token=REDACTED\"";
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[infostealer] FAMILY-2 CDP launch pid=300 ppid=880 cmd=" + shown,
                         "[infostealer] FAMILY-2 suppressed=child-type pid=301 cmd=" + shown +
                             " --type=renderer"}));
}

}  // namespace
}  // namespace monitor
