/*
 * Tests the info-stealer monitor over faked event tracing and processes. Start opens one named
 * session, stops any session of that name already running, enables the file and process kernel
 * providers and starts a consumer. The returned stop cancels, closes and stops the session exactly
 * once, whichever threads call it. Failed starts undo what they set up. The dispatch tests inject
 * trace events and record, through plain rule functions, which events reach the rules and on which
 * thread. A rule's event waits in the monitor's hold until the SIEM road is handed over.
 */
#include "monitor/monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "monitor_fixture.h"
#include "platform/fake/event_tracing.h"
#include "platform/fake/processes.h"
#include "platform/windows_errors.h"

namespace monitor {
namespace {

using platform::fake::FakeEventTracing;
using platform::fake::FakeTraceEvent;

// Records what the dispatch hands to the rules: every created file and
// every process start (the rules run on the consumer's thread, one event at
// a time).
struct Recorded {
  struct FileCreate {
    std::string fileName;
    uint32_t pid;
    bool operator==(const FileCreate&) const = default;
  };
  std::mutex mu;
  std::vector<FileCreate> files;
  std::vector<std::string> starts;
  std::vector<std::thread::id> threads;
};
// The rule tables are constexpr arrays of plain functions, so they reach the fixture's record
// through this pointer. It is only set between SetUp and TearDown.
Recorded* gRecorded = nullptr;

// Accepts every file creation and records its name and pid along with the calling thread. The
// string_view argument is not used here.
bool recordFile(RuleContext&, const std::string& file, std::string_view, uint32_t pid) {
  std::lock_guard lock(gRecorded->mu);
  gRecorded->files.push_back({file, pid});
  gRecorded->threads.push_back(std::this_thread::get_id());
  return true;
}
// Matches every image name, so recordStart sees each process start that reaches the rules.
bool everyStart(std::string_view) { return true; }
void recordStart(RuleContext&, const ProcessStart& start) {
  std::lock_guard lock(gRecorded->mu);
  gRecorded->starts.push_back(start.imageName);
  gRecorded->threads.push_back(std::this_thread::get_id());
}
constexpr FileCreateRule kRecordFiles[] = {{"record", recordFile}};
constexpr ProcessStartRule kRecordStarts[] = {{"record", everyStart, recordStart}};

class MonitorDispatch : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    gRecorded = &recorded_;
  }
  void TearDown() override {
    gRecorded = nullptr;
    MonitorTest::TearDown();
  }
  Recorded recorded_;
  // Both rule sets go to the monitor in one value: file rules first, then process-start rules.
  const MonitorRules rules_{kRecordFiles, kRecordStarts};
  platform::fake::FakeProcesses procs_;
};

// The exact start line for a session run in detect-only mode, used as the only expected line after
// a clean start.
const std::string kStarted =
    "[infostealer] monitor started (session=\"Pelagrin-InfoStealer\", detect-only)";
const std::string kStopping = "[infostealer] stopping monitor; tearing down ETW session";

class MonitorStart : public testing::MonitorTest {
 protected:
  platform::fake::FakeProcesses procs_;
};

// The provider constants must equal these parsed GUID strings. Each provider is enabled with level
// 255, a single match-any keyword, no match-all keyword and a filter of exactly one event id, and
// the file provider comes before the process provider.
TEST_F(MonitorStart, ProviderGuidsAndSettings) {
  EXPECT_EQ(*platform::parseGuid("{EDD08927-9CC4-4E65-B970-C2560FB5C289}"), kFileProviderGuid);
  EXPECT_EQ(*platform::parseGuid("{22FB2CD6-0E7B-422B-A0C7-2FAD1FD0E716}"), kProcessProviderGuid);

  FakeEventTracing tracing;
  auto stop = startInfoStealerMonitor(envWith(tracing, procs_));
  ASSERT_TRUE(stop.ok()) << stop.error().message();
  struct Want {
    const char* name;
    platform::Guid guid;
    uint64_t matchAny;
    uint16_t eventId;
  };
  const Want want[] = {
      {"Microsoft-Windows-Kernel-File", kFileProviderGuid, 0x80, 12},
      {"Microsoft-Windows-Kernel-Process", kProcessProviderGuid, 0x10, 1},
  };
  std::vector<platform::TraceProvider> providers = tracing.providers("Pelagrin-InfoStealer");
  ASSERT_EQ(providers.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(providers[i].name, want[i].name);
    EXPECT_EQ(providers[i].guid, want[i].guid);
    EXPECT_EQ(providers[i].level, 255);
    EXPECT_EQ(providers[i].matchAnyKeyword, want[i].matchAny);
    EXPECT_EQ(providers[i].matchAllKeyword, 0u);
    EXPECT_EQ(providers[i].eventIds, std::vector<uint16_t>{want[i].eventId});
  }
  (*stop)();
}

TEST_F(MonitorStart, StartAndStopOrder) {
  FakeEventTracing tracing;
  auto stop = startInfoStealerMonitor(envWith(tracing, procs_));
  ASSERT_TRUE(stop.ok()) << stop.error().message();
  EXPECT_TRUE(tracing.running("Pelagrin-InfoStealer"));
  // The start order: create the session, stop any same-named session, enable both providers, then
  // create and start the consumer. The stop finds nothing here, so no orphan line is logged.
  EXPECT_EQ(tracing.calls(), (std::vector<std::string>{
                                 "newSession Pelagrin-InfoStealer",
                                 "stop Pelagrin-InfoStealer",  // no orphan: nothing logged
                                 "enable Pelagrin-InfoStealer Microsoft-Windows-Kernel-File",
                                 "enable Pelagrin-InfoStealer Microsoft-Windows-Kernel-Process",
                                 "newConsumer Pelagrin-InfoStealer",
                                 "start Pelagrin-InfoStealer",
                             }));
  EXPECT_EQ(lines(), std::vector<std::string>{kStarted});

  (*stop)();
  std::vector<std::string> calls = tracing.calls();
  // The stop adds three calls to the six from start: cancel the consumer, close with a zero wait,
  // then stop the session.
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(
      std::vector<std::string>(calls.begin() + 6, calls.end()),
      (std::vector<std::string>{"cancel Pelagrin-InfoStealer", "close Pelagrin-InfoStealer 0s",
                                "stop Pelagrin-InfoStealer"}));
  EXPECT_FALSE(tracing.running("Pelagrin-InfoStealer"));
  EXPECT_EQ(lines(), (std::vector<std::string>{kStarted, kStopping}));
}

// A disabled policy makes start succeed without touching tracing and logs one line. Its stop is a
// no-op that can be called any number of times.
TEST_F(MonitorStart, DisabledByPolicy) {
  records::Policy p;
  p.InfoStealer.Disabled = true;
  installPolicy(p);
  FakeEventTracing tracing;
  auto stop = startInfoStealerMonitor(envWith(tracing, procs_));
  ASSERT_TRUE(stop.ok());
  EXPECT_TRUE(tracing.calls().empty());
  EXPECT_EQ(lines(),
            std::vector<std::string>{"[infostealer] disabled by policy; monitor not started"});
  (*stop)();
  (*stop)();
  EXPECT_TRUE(tracing.calls().empty());
  EXPECT_EQ(lines().size(), 1u);
}

// A session left running under the same name is stopped with a warning first, and the start then
// goes on and succeeds.
TEST_F(MonitorStart, OrphanSessionIsStoppedFirst) {
  FakeEventTracing tracing;
  tracing.startOrphanSession("Pelagrin-InfoStealer");
  auto stop = startInfoStealerMonitor(envWith(tracing, procs_));
  ASSERT_TRUE(stop.ok());
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[infostealer] WARNING: stopped an orphaned \"Pelagrin-InfoStealer\" ETW "
                         "session left by a prior unclean shutdown",
                         kStarted}));
  EXPECT_TRUE(tracing.running("Pelagrin-InfoStealer"));
  (*stop)();
}

// An unexpected error from the pre-start stop is only logged. The new session still starts, and
// the teardown's stop meets the same error and logs it with a manual clean-up hint.
TEST_F(MonitorStart, UnexpectedOrphanStopErrorIsLoggedAndStartGoesOn) {
  FakeEventTracing tracing;
  tracing.stopError = platform::windowsError("Access is denied.", platform::kErrorAccessDenied);
  auto stop = startInfoStealerMonitor(envWith(tracing, procs_));
  ASSERT_TRUE(stop.ok());
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[infostealer] pre-start orphan cleanup: unexpected StopSession error "
                         "(non-fatal; start will retry): Access is denied.",
                         kStarted}));
  // The teardown's stop fails the same way: logged, nothing else.
  (*stop)();
  EXPECT_EQ(lines().back(),
            "[infostealer] session stop: Access is denied. (clean up: logman stop "
            "Pelagrin-InfoStealer -ets)");
}

TEST_F(MonitorStart, Failures) {
  struct Case {
    const char* name;
    const char* enableFailure;  // provider whose enable fails
    bool consumerFails;
    const char* error;
    std::vector<std::string> calls;  // everything after the orphan check
  };
  const std::string s = "Pelagrin-InfoStealer";
  // Each case fails at a later step, and its calls show what was undone. A failed file enable
  // stops the session before the process provider is tried. A failed process enable stops it after
  // both attempts. A failed consumer start is cancelled, then the session is stopped.
  const Case cases[] = {
      {"file provider: the process provider is not enabled",
       "Microsoft-Windows-Kernel-File",
       false,
       "enable Microsoft-Windows-Kernel-File: Access is denied.",
       {"enable " + s + " Microsoft-Windows-Kernel-File", "stop " + s}},
      {"process provider: the started session is stopped",
       "Microsoft-Windows-Kernel-Process",
       false,
       "enable Microsoft-Windows-Kernel-Process: Access is denied.",
       {"enable " + s + " Microsoft-Windows-Kernel-File",
        "enable " + s + " Microsoft-Windows-Kernel-Process", "stop " + s}},
      {"consumer: cancelled, then the session is stopped",
       nullptr,
       true,
       "consumer start: Access is denied.",
       {"enable " + s + " Microsoft-Windows-Kernel-File",
        "enable " + s + " Microsoft-Windows-Kernel-Process", "newConsumer " + s, "start " + s,
        "cancel " + s, "stop " + s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearLog();
    FakeEventTracing tracing;
    if (c.enableFailure)
      tracing.enableErrors.emplace(
          c.enableFailure,
          platform::windowsError("Access is denied.", platform::kErrorAccessDenied));
    if (c.consumerFails)
      tracing.consumerStartError =
          platform::windowsError("Access is denied.", platform::kErrorAccessDenied);
    auto stop = startInfoStealerMonitor(envWith(tracing, procs_));
    ASSERT_FALSE(stop.ok());
    EXPECT_EQ(stop.error().message(), c.error);
    // The message names the failing step, the Windows cause is kept so the error still reads as
    // permission denied, and nothing is logged.
    EXPECT_TRUE(stop.error().is(base::Code::kPermissionDenied));  // the cause stays attached
    EXPECT_FALSE(tracing.running(s));
    std::vector<std::string> calls = tracing.calls();
    // Every failed start still began with creating the session and the orphan check, so the cases
    // list only what follows.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "newSession " + s);
    EXPECT_EQ(calls[1], "stop " + s);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()), c.calls);
    EXPECT_TRUE(lines().empty());
  }
}

TEST_F(MonitorStart, OnLinuxTheMonitorIsNotAvailable) {
  // The machine's own environment has no usable event tracing in this build, so start fails at the
  // first enable with the platform error.
  auto stop = startInfoStealerMonitor(platform::systemEnv());
  ASSERT_FALSE(stop.ok());
  EXPECT_EQ(
      stop.error().message(),
      "enable Microsoft-Windows-Kernel-File: event tracing is not available on this platform");
  EXPECT_TRUE(lines().empty());  // no session of that name: no orphan line
}

TEST_F(MonitorStart, StopTearsDownOnceFromAnyThread) {
  FakeEventTracing tracing;
  auto stop = startInfoStealerMonitor(envWith(tracing, procs_));
  ASSERT_TRUE(stop.ok());
  std::function<void()> stopMonitor = *stop;
  {
    std::vector<std::jthread> threads;
    // The jthreads join when the block ends, so eight concurrent stops race and then one more runs
    // on the test thread.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { stopMonitor(); });
  }
  stopMonitor();
  std::vector<std::string> calls = tracing.calls();
  // One close and one stopping line show the teardown ran once. After it, inject returns false
  // because no session is running.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "close Pelagrin-InfoStealer 0s"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop Pelagrin-InfoStealer"),
            2);  // orphan check + teardown
  std::vector<std::string> l = lines();
  EXPECT_EQ(std::count(l.begin(), l.end(), kStopping), 1);
  EXPECT_FALSE(tracing.inject("Pelagrin-InfoStealer", testing::fileCreateEvent(1, "x")));
}

TEST_F(MonitorDispatch, ByProviderOnTheConsumerThread) {
  FakeEventTracing tracing;
  auto stop = startInfoStealerMonitor(envWith(tracing, procs_), rules_);
  ASSERT_TRUE(stop.ok());
  const std::string s = "Pelagrin-InfoStealer";

  // inject reports whether the session's filter admitted the event.
  EXPECT_TRUE(tracing.inject(
      s, testing::fileCreateEvent(4242, "\\Device\\HarddiskVolume3\\Users\\a\\Login Data")));
  EXPECT_TRUE(
      tracing.inject(s, testing::processStartEvent("77", "\\Device\\HarddiskVolume3\\chrome.exe")));
  // A file event without a FileName property passes the session filter but reaches no rule and
  // logs nothing.
  FakeTraceEvent noName = testing::fileCreateEvent(9, "");
  noName.properties.clear();
  EXPECT_TRUE(tracing.inject(s, noName));  // delivered, then dropped without a line
  FakeTraceEvent otherId = testing::fileCreateEvent(10, "x");
  otherId.id = 10;
  // Only the configured event id passes the session filter, so an event with a different id never
  // reaches the monitor.
  EXPECT_FALSE(tracing.inject(s, otherId));  // the session's filter keeps it out
  // waitIdle lets the consumer finish every admitted event before the record is read.
  ASSERT_TRUE(tracing.waitIdle());

  {
    std::lock_guard lock(recorded_.mu);
    EXPECT_EQ(recorded_.files, (std::vector<Recorded::FileCreate>{
                                   {"\\Device\\HarddiskVolume3\\Users\\a\\Login Data", 4242}}));
    EXPECT_EQ(recorded_.starts, std::vector<std::string>{"\\Device\\HarddiskVolume3\\chrome.exe"});
    ASSERT_EQ(recorded_.threads.size(), 2u);
    // Both rule calls ran on one thread, the consumer's, which is not the test's.
    EXPECT_EQ(recorded_.threads[0], recorded_.threads[1]);
    EXPECT_NE(recorded_.threads[0], std::this_thread::get_id());
  }
  // Every onEvent result was ok, including the dropped event with no file name.
  for (const auto& r : tracing.handlerResults()) EXPECT_TRUE(r.ok());
  EXPECT_EQ(lines(), std::vector<std::string>{kStarted});
  (*stop)();
}

// Raises one event per file creation through the context. With sink_ left empty, it goes to the
// monitor's own emitter.
bool emitFile(RuleContext& ctx, const std::string& file, std::string_view, uint32_t) {
  InfoStealerEvent e;
  e["event"] = std::string("infostealer_test");
  e["family"] = std::string("test");
  e["file"] = file;
  ctx.emit(e);
  return true;
}
constexpr FileCreateRule kEmitFiles[] = {{"emit", emitFile}};

// A rule's event goes to the monitor's emitter: held until the start-up
// hands over the SIEM road, then sent over it.
TEST_F(MonitorStart, RuleEventsWaitForTheRoad) {
  FakeEventTracing tracing;
  auto stop = startInfoStealerMonitor(envWith(tracing, procs_), MonitorRules{kEmitFiles, {}});
  ASSERT_TRUE(stop.ok());
  ASSERT_TRUE(tracing.inject("Pelagrin-InfoStealer", testing::fileCreateEvent(7, "C:\\a")));
  ASSERT_TRUE(tracing.waitIdle());
  // No road has been handed over yet, so the rule's event waits in the hold instead of being sent.
  EXPECT_EQ(monitor_->held().held(), 1u);
  std::vector<std::string> sent;
  SIEMRoad road;
  // Only sendToSIEM is set. The body sent is the plain sorted encoding of the rule's event, so the
  // unset enrichment and filter change nothing and the event still reaches the send.
  road.sendToSIEM = [&](const std::string& body) -> base::Result<void> {
    sent.push_back(body);
    return base::success();
  };
  monitor_->markEnterpriseUp(road);
  ASSERT_TRUE(monitor_->held().waitDelivered());
  EXPECT_EQ(sent, std::vector<std::string>{
                      "{\"event\":\"infostealer_test\",\"family\":\"test\",\"file\":\"C:\\\\a\"}"});
  (*stop)();
}

TEST_F(MonitorDispatch, OtherProvidersAreIgnored) {
  env_.processes = &procs_;
  // The monitor is built directly, without a session, so onEvent can be fed events by hand.
  infoStealerMonitor mon(env_, policy(), signers(), sink_, rules_);
  FakeTraceEvent e = testing::fileCreateEvent(1, "x");
  e.provider.data4[7] ^= 0xFF;  // differs in the last byte only
  // A provider that differs by one byte is ignored without error: no rule runs, no process lookup
  // is made and no line is logged.
  EXPECT_TRUE(mon.onEvent(e).ok());
  EXPECT_TRUE(recorded_.files.empty());
  EXPECT_TRUE(recorded_.starts.empty());
  EXPECT_TRUE(procs_.calls().empty());
  EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace monitor
