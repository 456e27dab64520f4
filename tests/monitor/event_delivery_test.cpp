/*
 * Tests how an info-stealer event reaches the SIEM side. EventDelivery encodes the event, enriches
 * it (falling back to the raw body), asks the filter, sends, and enqueues when the send fails.
 * HeldEvents keeps events emitted before the road is up, up to a capacity with the oldest dropped.
 * Once marked up, it hands them in order to another thread, then delivers later events at once on
 * the caller's thread. FakeRoad stands in for the four road functions and records each call and
 * its thread.
 */
#include "monitor/event_delivery.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "monitor_fixture.h"
#include "support/manual_clock.h"

namespace monitor {
namespace {

namespace json = base::json;

// A SIEM road that records what reaches it.
class FakeRoad {
 public:
  // Per-case switches: whether enrichment fails, the filter's verdict, and the errors send and
  // enqueue return.
  bool enrichFails = false;
  bool forward = true;
  std::optional<base::Error> sendError;
  std::optional<base::Error> enqueueError;

  SIEMRoad road() {
    SIEMRoad r;
    r.enrichEvent = [this](const std::string& body) -> base::Result<std::string> {
      record("enrich " + body);
      if (enrichFails) return base::Error("json: cannot unmarshal");
      // Splices a deviceId field in before the closing brace, so enriching the sample body yields
      // exactly kEnriched.
      return body.substr(0, body.size() - 1) + ",\"deviceId\":\"dev-1\"}";
    };
    r.shouldForwardEvent = [this](const std::string& body) {
      record("filter " + body);
      return forward;
    };
    r.sendToSIEM = [this](const std::string& body) -> base::Result<void> {
      record("send " + body);
      if (sendError) return *sendError;
      return base::success();
    };
    r.enqueueEvent = [this](const std::string& body) -> base::Result<void> {
      record("enqueue " + body);
      if (enqueueError) return *enqueueError;
      return base::success();
    };
    return r;
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mu_);
    return threads_;
  }

 private:
  // Every road call passes through here, so calls_ and threads_ stay index-aligned. The mutex
  // matters because held events are delivered on a thread other than the test's.
  void record(std::string c) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(c));
    threads_.push_back(std::this_thread::get_id());
  }
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<std::thread::id> threads_;
};

// Fixed fields give a fixed encoding. The encoded keys come out sorted, which is the order
// kSampleBody expects.
InfoStealerEvent sampleEvent(const std::string& name = "infostealer_credential_access") {
  InfoStealerEvent e;
  e["event"] = name;
  e["family"] = "browser";
  e["ts"] = "2026-12-15T18:00:00Z";
  e["pid"] = eventUint(4242);
  e["trusted"] = false;
  e["image"] = "C:\\x\\<a&b>.exe";
  return e;
}

const std::string kSampleBody =
    "{\"event\":\"infostealer_credential_access\",\"family\":\"browser\","
    "\"image\":\"C:\\\\x\\\\\\u003ca\\u0026b\\u003e.exe\",\"pid\":4242,"
    "\"trusted\":false,\"ts\":\"2026-12-15T18:00:00Z\"}";
const std::string kEnriched =
    kSampleBody.substr(0, kSampleBody.size() - 1) + ",\"deviceId\":\"dev-1\"}";

class Delivery : public testing::MonitorTest {};

TEST_F(Delivery, Outcomes) {
  struct Case {
    const char* name;
    bool enrichFails;
    bool forward;
    const char* sendError;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
  };
  const std::string delivered =
      "[infostealer] event delivered to SIEM: infostealer_credential_access family=browser";
  // A failed enrichment still delivers, passing the raw body to the filter and the send. A
  // filtered-out event stops after the filter, with one explaining line. A send error leads to
  // enqueue and a failed-delivery line.
  const Case cases[] = {
      {"delivered",
       false,
       true,
       nullptr,
       {"enrich " + kSampleBody, "filter " + kEnriched, "send " + kEnriched},
       {delivered}},
      {"enrichment fails: sent unenriched",
       true,
       true,
       nullptr,
       {"enrich " + kSampleBody, "filter " + kSampleBody, "send " + kSampleBody},
       {delivered}},
      {"filtered out: neither sent nor queued",
       false,
       false,
       nullptr,
       {"enrich " + kSampleBody, "filter " + kEnriched},
       {"[infostealer] event filtered out by SIEM config (add \"info_stealer\" to siem_config "
        "events) — skipping: infostealer_credential_access"}},
      {"SIEM down: queued",
       false,
       true,
       "no SIEM webhook URL configured",
       {"enrich " + kSampleBody, "filter " + kEnriched, "send " + kEnriched,
        "enqueue " + kEnriched},
       {"[infostealer] event delivery failed (queuing): no SIEM webhook URL configured"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearLog();
    FakeRoad road;
    road.enrichFails = c.enrichFails;
    road.forward = c.forward;
    if (c.sendError) road.sendError = base::Error(c.sendError);
    // None of the expected lines carries this error, even in the queued case, so a failing enqueue
    // adds no line.
    road.enqueueError = base::Error("cannot read queue dir: gone");  // ignored
    EventDelivery(road.road()).deliver(sampleEvent());
    EXPECT_EQ(road.calls(), c.calls);
    EXPECT_EQ(lines(), c.lines);
  }
}

// eventField renders a value as text. Booleans and numbers print plainly and lists as [a b]. Maps
// print as map[k:v] with their keys sorted, and a missing key prints as <nil>. The JSON encoding
// of the map sorts its keys too.
TEST_F(Delivery, EventFieldsInPlainForm) {
  InfoStealerEvent e = sampleEvent();
  e["providers"] = eventList({"aws", "browser"});
  e["owner"] = eventTextMap({{"b", "2"}, {"a", "1"}});
  e["count"] = json::Value::number(int64_t{-3});
  EXPECT_EQ(eventField(e, "event"), "infostealer_credential_access");
  EXPECT_EQ(eventField(e, "trusted"), "false");
  EXPECT_EQ(eventField(e, "pid"), "4242");
  EXPECT_EQ(eventField(e, "count"), "-3");
  EXPECT_EQ(eventField(e, "providers"), "[aws browser]");
  EXPECT_EQ(eventField(e, "owner"), "map[a:1 b:2]");
  EXPECT_EQ(eventField(e, "missing"), "<nil>");
  EXPECT_EQ(json::encode(e["owner"]), "{\"a\":\"1\",\"b\":\"2\"}");
}

// eventTimestamp prints the clock's time in UTC and trims trailing zeros of the fraction, so five
// hundred million nanoseconds become .5. A zero fraction is dropped along with its dot.
TEST(EventTimestamp, UTCWithTrimmedFraction) {
  struct Case {
    int64_t unixNanos;
    const char* want;
  };
  const Case cases[] = {
      {1765821600000000000, "2025-12-15T18:00:00Z"},
      {1765821600500000000, "2025-12-15T18:00:00.5Z"},
      {1765821600123456789, "2025-12-15T18:00:00.123456789Z"},
  };
  for (const Case& c : cases) {
    testsupport::ManualClock clock(testsupport::ManualClock::Sleep::Blocks,
                                   base::Time::fromUnixNano(c.unixNanos), 0);
    EXPECT_EQ(eventTimestamp(clock), c.want);
  }
}

class Held : public testing::MonitorTest {};

// a and b are held and logged. c, emitted after markUp but while the held ones are still pending,
// queues behind them. waitDelivered blocks until the hold is empty, and only then does d go
// straight through.
TEST_F(Held, HeldUntilUpThenDeliveredInOrderOnAnotherThread) {
  std::mutex mu;
  std::vector<std::string> delivered;
  std::vector<std::thread::id> threads;
  HeldEvents held([&](const InfoStealerEvent& e) {
    std::lock_guard lock(mu);
    delivered.push_back(eventField(e, "event"));
    threads.push_back(std::this_thread::get_id());
  });
  held.emit(sampleEvent("infostealer_a"));
  held.emit(sampleEvent("infostealer_b"));
  EXPECT_EQ(held.held(), 2u);
  EXPECT_FALSE(held.up());
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(delivered.empty());
  }
  held.markUp();
  held.emit(sampleEvent("infostealer_c"));  // after the held ones
  ASSERT_TRUE(held.waitDelivered());
  held.emit(sampleEvent("infostealer_d"));  // nothing held any more: at once, on this thread
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(delivered, (std::vector<std::string>{"infostealer_a", "infostealer_b",
                                                   "infostealer_c", "infostealer_d"}));
    // The first held event ran on the delivery thread, and the fourth, emitted with nothing held,
    // ran on the test thread.
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[3], std::this_thread::get_id());
  }
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[infostealer] SIEM road not up yet; holding event: infostealer_a",
                         "[infostealer] SIEM road not up yet; holding event: infostealer_b",
                         "[infostealer] SIEM road up; delivering 2 held events"}));
}

TEST_F(Held, AtMostCapacityOldestDropped) {
  std::vector<std::string> delivered;
  HeldEvents held([&](const InfoStealerEvent& e) { delivered.push_back(eventField(e, "event")); });
  // 258 emits against a capacity of 256 drop events 0 and 1 with one warning each. Events 2
  // through 257 remain and are delivered in order. The expected warning text spells out 256.
  for (size_t i = 0; i < kHeldEventCapacity + 2; ++i) {
    held.emit(sampleEvent("infostealer_" + std::to_string(i)));
  }
  EXPECT_EQ(held.held(), kHeldEventCapacity);
  std::vector<std::string> l = lines();
  std::vector<std::string> drops;
  for (const auto& line : l) {
    if (line.find("WARNING") != std::string::npos) drops.push_back(line);
  }
  EXPECT_EQ(drops, (std::vector<std::string>{
                       "[infostealer] WARNING: held events at limit (256); dropping oldest: "
                       "infostealer_0",
                       "[infostealer] WARNING: held events at limit (256); dropping oldest: "
                       "infostealer_1"}));
  held.markUp();
  ASSERT_TRUE(held.waitDelivered());
  ASSERT_EQ(delivered.size(), kHeldEventCapacity);
  EXPECT_EQ(delivered.front(), "infostealer_2");
  EXPECT_EQ(delivered.back(), "infostealer_257");
}

// markUp with nothing held starts no delivery and logs nothing, so the first emit is delivered
// synchronously.
TEST_F(Held, UpBeforeAnyEventDeliversAtOnce) {
  int n = 0;
  HeldEvents held([&](const InfoStealerEvent&) { ++n; });
  held.markUp();
  held.emit(sampleEvent());
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(lines().empty());
}

// stop discards what is still held without delivering it, empties the hold and logs how many
// events were lost.
TEST_F(Held, StopDropsWhatIsStillHeld) {
  int n = 0;
  HeldEvents held([&](const InfoStealerEvent&) { ++n; });
  held.emit(sampleEvent());
  held.emit(sampleEvent());
  clearLog();
  held.stop();
  EXPECT_EQ(n, 0);
  EXPECT_EQ(held.held(), 0u);
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "[infostealer] WARNING: monitor stopped with 2 held events undelivered"});
}

// The held deliverer runs the whole EventDelivery path. With every send failing, both events are
// enqueued in emit order, and each one logs the queuing line once.
TEST_F(Delivery, HeldWhileDownThenQueuedWhenTheSIEMIsDown) {
  FakeRoad road;
  road.sendError = base::Error("SIEM request failed: connection refused");
  const EventDelivery delivery(road.road());
  HeldEvents held([&](const InfoStealerEvent& e) { delivery.deliver(e); });
  held.emit(sampleEvent("infostealer_credential_access"));
  held.emit(sampleEvent("infostealer_credential_sweep"));
  EXPECT_TRUE(road.calls().empty());
  held.markUp();
  ASSERT_TRUE(held.waitDelivered());
  std::vector<std::string> enqueued;
  for (const auto& c : road.calls()) {
    if (c.rfind("enqueue ", 0) == 0) enqueued.push_back(c);
  }
  ASSERT_EQ(enqueued.size(), 2u);
  EXPECT_NE(enqueued[0].find("infostealer_credential_access"), std::string::npos);
  EXPECT_NE(enqueued[1].find("infostealer_credential_sweep"), std::string::npos);
  std::vector<std::string> l = lines();
  EXPECT_EQ(std::count(l.begin(), l.end(),
                       "[infostealer] event delivery failed (queuing): SIEM request failed: "
                       "connection refused"),
            2);
}

// Each delivered event makes three road calls (enrich, filter, send). The held event gives calls 0
// to 2 on the delivery thread. The event emitted after waitDelivered gives calls 3 to 5 on the
// test thread, so index 5 is its send.
TEST_F(Delivery, TheMonitorHoldsUntilTheEnterpriseSideIsUp) {
  // The monitor's emitter holds until it is handed the road.
  FakeRoad road;
  Monitor monitor(env_, policy());
  monitor.emitInfoStealerEvent(sampleEvent());
  EXPECT_TRUE(road.calls().empty());
  EXPECT_EQ(monitor.held().held(), 1u);
  monitor.markEnterpriseUp(road.road());
  ASSERT_TRUE(monitor.held().waitDelivered());
  monitor.emitInfoStealerEvent(sampleEvent("infostealer_cdp_launch"));
  std::vector<std::string> calls = road.calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[2], "send " + kEnriched);
  EXPECT_NE(calls[5].find("infostealer_cdp_launch"), std::string::npos);
  EXPECT_EQ(road.threads()[5], std::this_thread::get_id());
}

TEST_F(Delivery, ARoadNotSetUpFailsToSendAndQueue) {
  // A default road has no functions set, so the send fails with its own message and the event
  // takes the same queuing branch as a SIEM that is down.
  EventDelivery(SIEMRoad{}).deliver(sampleEvent());
  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                "[infostealer] event delivery failed (queuing): the SIEM road is not set up"}));
}

}  // namespace
}  // namespace monitor
