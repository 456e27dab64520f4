// Monitor events and their one road out of the agent.
//
// A monitor event is a SIEM event built as a map from keys to values; every
// one has "event" (its name), "family" and "ts". Each kind is a record that
// lists its fields once (describe) and becomes its map with eventOf.
// Producers hand events to their rule context's sink, which the monitor
// fills with its held-events emitter.
//
// The emitter holds events raised before the enterprise side is up (the
// monitor starts first): at most kHeldEventCapacity, the oldest dropped with
// a log line. Once the monitor is handed the SIEM road they are delivered in
// order on a thread of their own, and later events follow them.
#pragma once

#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "base/time.h"

namespace monitor {

using InfoStealerEvent = std::map<std::string, base::json::Value>;

// Values of an event beside text (implicit from std::string), booleans
// (implicit from bool) and signed integers (base::json::Value::number).
base::json::Value eventUint(uint64_t v);
base::json::Value eventList(const std::vector<std::string>& texts);
base::json::Value eventTextMap(const std::map<std::string, std::string>& m);

// The value at `key` in its plain form, as the log lines print it: a text as
// is, a boolean as true or false, a number as written, a list of texts as
// "[a b]"; "<nil>" when the key is missing.
std::string eventField(const InfoStealerEvent& event, std::string_view key);

// The "ts" of an event built now on `clock`: UTC RFC 3339 with the
// fraction's trailing zeros dropped, "Z" as the zone.
std::string eventTimestamp(const base::Clock& clock);

// Collects a record's fields into its event map: a text, a boolean, an
// unsigned number, a list of texts or a map from text to text, each written
// as its type is; an optional field that is empty is absent.
class EventFields {
 public:
  template <class F>
  void field(std::string_view key, const F& value) {
    if constexpr (IsOptional<F>::value) {
      if (value) field(key, *value);
    } else {
      event_[std::string(key)] = valueOf(value);
    }
  }
  InfoStealerEvent take() { return std::move(event_); }

 private:
  template <class T>
  struct IsOptional : std::false_type {};
  template <class T>
  struct IsOptional<std::optional<T>> : std::true_type {};

  static base::json::Value valueOf(std::string_view text) { return base::json::Value(text); }
  static base::json::Value valueOf(bool b) { return base::json::Value(b); }
  static base::json::Value valueOf(std::unsigned_integral auto n) { return eventUint(n); }
  static base::json::Value valueOf(const std::vector<std::string>& texts) {
    return eventList(texts);
  }
  static base::json::Value valueOf(const std::map<std::string, std::string>& m) {
    return eventTextMap(m);
  }

  InfoStealerEvent event_;
};

// The event map of a record of an event kind (one with describe(V&)).
template <class R>
InfoStealerEvent eventOf(const R& record) {
  EventFields fields;
  record.describe(fields);
  return fields.take();
}

// The SIEM road as the monitor uses it. The monitor knows no SIEM of its
// own: the agent fills the road with the enterprise side's functions at
// start-up.
struct SIEMRoad {
  std::function<base::Result<std::string>(const std::string& body)> enrichEvent;
  std::function<bool(const std::string& body)> shouldForwardEvent;
  std::function<base::Result<void>(const std::string& body)> sendToSIEM;
  std::function<base::Result<void>(const std::string& body)> enqueueEvent;
};

// Delivers one event at a time over a road. A member of the road left
// empty fails enriching, sending and queueing with "the SIEM road is not set
// up", and forwards every event.
class EventDelivery {
 public:
  explicit EventDelivery(SIEMRoad road);

  // Encodes `event`, enriches, filters, sends and, when the send fails,
  // queues it; every outcome is logged.
  void deliver(const InfoStealerEvent& event) const;

 private:
  SIEMRoad road_;
};

inline constexpr size_t kHeldEventCapacity = 256;

// Holds events until the road is up, then delivers them in order on a
// thread of its own; once none is left, events are delivered on the
// caller's thread.
class HeldEvents {
 public:
  using Deliver = std::function<void(const InfoStealerEvent&)>;
  explicit HeldEvents(Deliver deliver, size_t capacity = kHeldEventCapacity);
  ~HeldEvents();
  HeldEvents(const HeldEvents&) = delete;
  HeldEvents& operator=(const HeldEvents&) = delete;

  // Delivers `event` when the road is up and nothing is held; holds it
  // otherwise (dropping the oldest held event when full).
  void emit(const InfoStealerEvent& event);
  // The road is up: held events go out. Later calls do nothing.
  void markUp();
  // Ends the delivery of held events (the one at hand is finished); events
  // still held are dropped with a log line.
  void stop();

  bool up() const;
  size_t held() const;
  // Waits (at most `timeout`) until no event is held or being delivered by
  // the holding thread.
  bool waitDelivered(base::Duration timeout = std::chrono::seconds(10)) const;

 private:
  enum class Phase { Holding, Draining, Direct };
  void drain(std::stop_token stop);

  Deliver deliver_;
  size_t capacity_;
  mutable base::Mutex mu_;
  mutable std::condition_variable cv_;
  Phase phase_ GUARDED_BY(mu_) = Phase::Holding;
  bool inFlight_ GUARDED_BY(mu_) = false;
  std::deque<InfoStealerEvent> held_ GUARDED_BY(mu_);
  std::jthread drainer_ GUARDED_BY(mu_);
};

// Where a producer's events go (the monitor's emitter, or a test's own).
using EventSink = std::function<void(const InfoStealerEvent&)>;

}  // namespace monitor
