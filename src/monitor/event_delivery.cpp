/*
 * Turns monitor events into JSON values and plain log text, delivers one event over the SIEM road,
 * and holds events until that road is up. EventDelivery fills any empty road member with a default
 * before use. HeldEvents moves through three phases under one mutex. In Holding, events queue.
 * markUp starts a drainer thread that passes them in order to the Deliver function (Draining).
 * Once the queue is empty, later events are delivered directly on the emitting thread. stop and
 * the destructor end the drainer, and waitDelivered watches both the queue and the event in
 * flight.
 */
#include "monitor/event_delivery.h"

#include <chrono>
#include <utility>

#include "base/format.h"
#include "base/json/bind.h"
#include "base/log.h"

namespace monitor {

namespace json = base::json;

// The number is built from its decimal text, e.g. 42 becomes a Number value with text "42".
json::Value eventUint(uint64_t v) { return json::Value::number(std::to_string(v)); }

json::Value eventList(const std::vector<std::string>& texts) {
  json::Value::Array a;
  a.reserve(texts.size());
  for (const auto& t : texts) a.emplace_back(t);
  return json::Value(std::move(a));
}

json::Value eventTextMap(const std::map<std::string, std::string>& m) {
  json::Value::Object o;
  o.reserve(m.size());
  for (const auto& [k, v] : m) o.emplace_back(k, json::Value(v));  // ascending key order
  return json::Value(std::move(o));
}

namespace {

// Writes a value in eventField's plain form, recursing into nesting: null as "<nil>", numbers and
// texts unquoted, arrays space-separated in brackets, objects as "map[k:v ...]" in their stored
// order. Example: a list of "a","b" gives "[a b]"; a text map {x:"1"} gives "map[x:1]".
void appendPlain(std::string& out, const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::Null:
      out += "<nil>";
      break;
    case json::Value::Kind::Bool:
      out += v.boolValue() ? "true" : "false";
      break;
    case json::Value::Kind::Number:
    case json::Value::Kind::String:
      out += v.text();
      break;
    case json::Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.array()) {
        if (!first) out += ' ';
        first = false;
        appendPlain(out, e);
      }
      out += ']';
      break;
    }
    case json::Value::Kind::Object: {
      out += "map[";
      bool first = true;
      for (const auto& [k, e] : v.object()) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        appendPlain(out, e);
      }
      out += ']';
      break;
    }
  }
}

// The road as delivery takes it: its empty members fail the way a road
// that is not there does.
SIEMRoad completed(SIEMRoad road) {
  // Every failing default returns this same error, so a missing member is reported the way an
  // absent road would be.
  auto absent = [] { return base::Error("the SIEM road is not set up"); };
  if (!road.enrichEvent) {
    road.enrichEvent = [absent](const std::string&) -> base::Result<std::string> {
      return absent();
    };
  }
  // Filtering defaults to forwarding, so a road without a filter lets every event reach the send
  // step.
  if (!road.shouldForwardEvent) road.shouldForwardEvent = [](const std::string&) { return true; };
  if (!road.sendToSIEM) {
    road.sendToSIEM = [absent](const std::string&) -> base::Result<void> { return absent(); };
  }
  if (!road.enqueueEvent) {
    road.enqueueEvent = [absent](const std::string&) -> base::Result<void> { return absent(); };
  }
  return road;
}

}  // namespace

std::string eventField(const InfoStealerEvent& event, std::string_view key) {
  auto it = event.find(std::string(key));
  // A key holding a JSON null also prints "<nil>" (through appendPlain), the same as a missing
  // key.
  if (it == event.end()) return "<nil>";
  std::string out;
  appendPlain(out, it->second);
  return out;
}

std::string eventTimestamp(const base::Clock& clock) {
  return base::formatRFC3339(clock.now(), true, true);
}

EventDelivery::EventDelivery(SIEMRoad road) : road_(completed(std::move(road))) {}

void EventDelivery::deliver(const InfoStealerEvent& event) const {
  base::Result<std::string> encoded = json::tryEncode(event);
  // When encoding fails the event is dropped after a log line; nothing is queued.
  if (!encoded) {
    base::log::printf("[infostealer] failed to marshal event: %v", encoded.error());
    return;
  }
  std::string body = std::move(*encoded);
  // A failed enrichment keeps the unenriched body, so with an empty road the raw encoding still
  // reaches the filter.
  if (base::Result<std::string> enriched = road_.enrichEvent(body)) body = std::move(*enriched);
  if (!road_.shouldForwardEvent(body)) {
    base::log::printf(
        "[infostealer] event filtered out by SIEM config (add \"info_stealer\" to siem_config "
        "events) — skipping: %v",
        eventField(event, "event"));
    return;
  }
  // Only a failed send queues the body; with an empty road both send and queue fail, leaving only
  // the log line.
  if (base::Result<void> sent = road_.sendToSIEM(body); !sent) {
    base::log::printf("[infostealer] event delivery failed (queuing): %v", sent.error());
    (void)road_.enqueueEvent(body);  // a queue failure is not reported further
    return;
  }
  base::log::printf("[infostealer] event delivered to SIEM: %v family=%v",
                    eventField(event, "event"), eventField(event, "family"));
}

// A capacity of 0 is raised to 1, so a held event can always be stored.
HeldEvents::HeldEvents(Deliver deliver, size_t capacity)
    : deliver_(std::move(deliver)), capacity_(capacity == 0 ? 1 : capacity) {}

HeldEvents::~HeldEvents() {
  // At process exit the log may be gone: only end the thread.
  std::jthread drainer;
  {
    base::MutexLock lock(mu_);
    // Moving drainer_ into a local jthread lets its destructor request stop and join after mu_ is
    // released, since the drain loop needs mu_ to finish.
    drainer = std::move(drainer_);
  }
}

void HeldEvents::emit(const InfoStealerEvent& event) {
  base::MutexLock lock(mu_);
  if (phase_ == Phase::Direct) {
    // Direct delivery runs outside the lock, so a slow send does not block other emitters or
    // readers.
    lock.unlock();
    deliver_(event);
    return;
  }
  std::string dropped;
  // The oldest is dropped while Draining too: with capacity 2 holding A,B, emitting C leaves B,C
  // and logs A's name.
  if (held_.size() >= capacity_) {
    dropped = eventField(held_.front(), "event");
    held_.pop_front();
  }
  // In Draining, new events go behind the held ones and so are delivered after them in order; only
  // Holding logs the hold.
  bool holding = phase_ == Phase::Holding;
  held_.push_back(event);
  lock.unlock();
  // Logged without the lock: the log has its own.
  if (!dropped.empty()) {
    base::log::printf("[infostealer] WARNING: held events at limit (%d); dropping oldest: %v",
                      capacity_, dropped);
  }
  if (holding) {
    base::log::printf("[infostealer] SIEM road not up yet; holding event: %v",
                      eventField(event, "event"));
  }
}

void HeldEvents::markUp() {
  size_t count = 0;
  {
    base::MutexLock lock(mu_);
    // Draining or Direct means an earlier call already won, so nothing changes.
    if (phase_ != Phase::Holding) return;
    // With nothing held, no thread is started: the phase goes straight to Direct.
    if (held_.empty()) {
      phase_ = Phase::Direct;
      cv_.notify_all();
      return;
    }
    count = held_.size();
  }
  base::log::printf("[infostealer] SIEM road up; delivering %d held events", count);
  base::MutexLock lock(mu_);
  // The lock was released for the log line, so the phase is checked again in case a concurrent
  // markUp started the drainer meanwhile.
  if (phase_ != Phase::Holding) return;
  phase_ = Phase::Draining;
  drainer_ = std::jthread([this](std::stop_token stop) { drain(stop); });
}

void HeldEvents::drain(std::stop_token stop) {
  base::MutexLock lock(mu_);
  while (!stop.stop_requested()) {
    if (held_.empty()) {
      // Switching to Direct under the lock that emit takes means no event can be appended after
      // the queue was seen empty and then left unsent.
      phase_ = Phase::Direct;
      break;
    }
    InfoStealerEvent event = std::move(held_.front());
    held_.pop_front();
    // inFlight_ marks an event taken off the queue but not yet delivered, so waitDelivered keeps
    // waiting while it is sent outside the lock.
    inFlight_ = true;
    lock.unlock();
    deliver_(event);
    lock.lock();
    inFlight_ = false;
    cv_.notify_all();
  }
  // Waiters are woken when the loop ends on a stop request too, and then see the state stop
  // leaves.
  cv_.notify_all();
}

void HeldEvents::stop() {
  std::jthread drainer;
  {
    base::MutexLock lock(mu_);
    // The drainer is moved out under the lock but joined without it, because drain must retake mu_
    // to finish the event at hand.
    drainer = std::move(drainer_);
  }
  if (drainer.joinable()) {
    drainer.request_stop();
    drainer.join();
  }
  size_t undelivered = 0;
  {
    base::MutexLock lock(mu_);
    undelivered = held_.size();
    held_.clear();
    // Held events left after the join are discarded. Draining becomes Direct so later emits go out
    // at once, while Holding stays Holding.
    if (phase_ == Phase::Draining) phase_ = Phase::Direct;
    cv_.notify_all();
  }
  if (undelivered > 0) {
    base::log::printf("[infostealer] WARNING: monitor stopped with %d held events undelivered",
                      undelivered);
  }
}

bool HeldEvents::up() const {
  base::MutexLock lock(mu_);
  return phase_ != Phase::Holding;
}

size_t HeldEvents::held() const {
  base::MutexLock lock(mu_);
  return held_.size();
}

bool HeldEvents::waitDelivered(base::Duration timeout) const {
  base::MutexLock lock(mu_);
  const auto end = std::chrono::steady_clock::now() + timeout.chrono();
  // Waits while anything is queued or in flight, rechecking both on each notify.
  while (!held_.empty() || inFlight_) {
    if (cv_.wait_until(lock.native(), end) == std::cv_status::timeout) {
      // On timeout the state is read once more, so a delivery finishing right at the deadline
      // still counts as done.
      return held_.empty() && !inFlight_;
    }
  }
  return true;
}

}  // namespace monitor
