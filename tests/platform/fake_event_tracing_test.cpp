/*
 * Checks the fake event tracing. providerTakes applies a provider's filters to an event.
 * FakeEventTracing runs sessions by name, hands taken events to one consumer thread in order, and
 * logs each call. Enabling a provider starts its session, and inject reports false whenever an
 * event is not delivered. Switches such as enableErrors, stopError and consumerStartError make the
 * matching calls fail.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/fake/event_tracing.h"
#include "platform/windows_errors.h"

namespace platform::fake {
namespace {

const Guid kFile{0xEDD08927, 0x9CC4, 0x4E65, {0xB9, 0x70, 0xC2, 0x56, 0x0F, 0xB5, 0xC2, 0x89}};
const Guid kOther{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

// A provider with every filter set: level 4, any-keyword 0x80, all-keyword 0x01, and only event id
// 12.
TraceProvider fileProvider() {
  TraceProvider p;
  p.name = "Microsoft-Windows-Kernel-File";
  p.guid = kFile;
  p.level = 4;
  p.matchAnyKeyword = 0x80;
  p.matchAllKeyword = 0x01;
  p.eventIds = {12};
  return p;
}

FakeTraceEvent event(Guid provider, uint16_t id, uint8_t level, uint64_t keyword) {
  FakeTraceEvent e;
  e.provider = provider;
  e.id = id;
  e.eventLevel = level;
  e.eventKeyword = keyword;
  return e;
}

TEST(FakeEventTracing, ProviderFilters) {
  struct Case {
    const char* name;
    FakeTraceEvent e;
    bool taken;
  };
  // An event passes at or below the provider's level, so levels 1 and 4 pass and 5 does not.
  // Keyword 0x81 has both the 0x80 bit and the 0x01 bit. 0x01 lacks the any bit, 0x80 lacks the
  // all bit, and a keyword of 0 skips both checks.
  const Case cases[] = {
      {"all match", event(kFile, 12, 4, 0x81), true},
      {"lower level", event(kFile, 12, 1, 0x81), true},
      {"level above", event(kFile, 12, 5, 0x81), false},
      {"keyword zero passes", event(kFile, 12, 4, 0), true},
      {"no any-keyword bit", event(kFile, 12, 4, 0x01), false},
      {"missing all-keyword bit", event(kFile, 12, 4, 0x80), false},
      {"other event id", event(kFile, 10, 4, 0x81), false},
      {"other provider", event(kOther, 12, 4, 0x81), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(providerTakes(fileProvider(), c.e), c.taken);
  }
  TraceProvider open;
  open.guid = kFile;  // level 0, no keywords, no id filter: everything of the provider
  EXPECT_TRUE(providerTakes(open, event(kFile, 99, 200, 0xFFFF)));
  EXPECT_FALSE(providerTakes(open, event(kOther, 99, 200, 0xFFFF)));
}

TEST(FakeEventTracing, DeliversTakenEventsInOrderOnOneThread) {
  FakeEventTracing tracing;
  auto session = tracing.newRealTimeSession("s");
  // Before a provider is enabled the session is not running, so nothing is delivered.
  EXPECT_FALSE(tracing.inject("s", event(kFile, 12, 4, 0x81)));  // not running yet
  ASSERT_TRUE(session->enableProvider(fileProvider()).ok());
  EXPECT_TRUE(tracing.running("s"));
  EXPECT_FALSE(tracing.inject("s", event(kFile, 12, 4, 0x81)));  // no consumer yet

  std::mutex mu;
  std::vector<uint32_t> seen;
  std::stop_source cancel;
  // The handler runs on another thread, so the shared vector is guarded by the mutex.
  auto consumer = tracing.newRealTimeConsumer(cancel.get_token(), *session, [&](const TraceEvent& e) {
    std::lock_guard lock(mu);
    seen.push_back(e.processId());
    return base::success();
  });
  ASSERT_TRUE(consumer->start().ok());
  for (uint32_t pid = 1; pid <= 5; ++pid) {
    FakeTraceEvent e = event(kFile, 12, 4, 0x81);
    e.pid = pid;
    EXPECT_TRUE(tracing.inject("s", e));
  }
  // Event id 11 is filtered out by the provider, so inject reports that it was not taken.
  EXPECT_FALSE(tracing.inject("s", event(kFile, 11, 4, 0x81)));
  // waitIdle returns once the consumer has handled every queued event, so seen is complete here.
  ASSERT_TRUE(tracing.waitIdle());
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  }
  std::vector<std::thread::id> threads = tracing.handlerThreads();
  // There is one entry per delivered event, all from the same thread and none from the test
  // thread.
  ASSERT_EQ(threads.size(), 5u);
  for (const auto& t : threads) {
    EXPECT_EQ(t, threads.front());
    EXPECT_NE(t, std::this_thread::get_id());
  }

  cancel.request_stop();
  EXPECT_FALSE(tracing.inject("s", event(kFile, 12, 4, 0x81)));  // cancelled: no more events
  ASSERT_TRUE(consumer->close(base::Duration(0)).ok());
  ASSERT_TRUE(session->stop().ok());
  EXPECT_FALSE(tracing.running("s"));
  // Only calls on the tracing objects are logged, not inject; the zero close timeout shows as 0s.
  EXPECT_EQ(tracing.calls(),
            (std::vector<std::string>{"newSession s", "enable s Microsoft-Windows-Kernel-File",
                                      "newConsumer s", "start s", "cancel s", "close s 0s",
                                      "stop s"}));
}

TEST(FakeEventTracing, StopsAndSwitches) {
  FakeEventTracing tracing;
  auto session = tracing.newRealTimeSession("s");
  base::Result<void> none = session->stop();
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().is(base::Code::kNoSuchSession));

  // The orphan session runs under the name without this session object having started it, and stop
  // by name still ends it.
  tracing.startOrphanSession("s");
  EXPECT_TRUE(tracing.running("s"));
  EXPECT_TRUE(session->stop().ok());
  EXPECT_FALSE(tracing.running("s"));

  // An access-denied Windows error becomes kPermissionDenied, and a failed enable leaves the
  // session stopped.
  tracing.enableErrors.emplace("Microsoft-Windows-Kernel-File",
                               windowsError("access denied", kErrorAccessDenied));
  base::Result<void> enable = session->enableProvider(fileProvider());
  ASSERT_FALSE(enable.ok());
  EXPECT_TRUE(enable.error().is(base::Code::kPermissionDenied));
  EXPECT_FALSE(tracing.running("s"));

  tracing.stopError = base::Error("busy");
  EXPECT_EQ(session->stop().error().message(), "busy");

  tracing.consumerStartError = base::Error("no consumer");
  std::stop_source cancel;
  auto consumer = tracing.newRealTimeConsumer(cancel.get_token(), *session,
                                              [](const TraceEvent&) { return base::success(); });
  EXPECT_EQ(consumer->start().error().message(), "no consumer");
  // Close still succeeds after a failed start.
  EXPECT_TRUE(consumer->close(base::Duration(0)).ok());
}

TEST(FakeEventTracing, PropertiesByName) {
  FakeTraceEvent e;
  e.properties = {{"FileName", "\\Device\\HarddiskVolume3\\x"}};
  EXPECT_EQ(*e.property("FileName"), "\\Device\\HarddiskVolume3\\x");
  // A missing property is an error that names it, not an empty value.
  EXPECT_EQ(e.property("ImageName").error().message(), "property \"ImageName\" not found");
}

}  // namespace
}  // namespace platform::fake
