// Monitor events and their one road out of the agent.
//
// A monitor event is a SIEM event built as a map from keys to values; every
// one has "event" (its name), "family" and "ts". Producers hand events to
// emitEvent, never to the emitter directly.
//
// The emitter holds events raised before the enterprise side is up (the
// monitor starts first): at most kHeldEventCapacity, the oldest dropped with
// a log line. markEnterpriseUp() releases them; they are then delivered in
// order on a thread of their own, and later events follow them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "base/time.h"
#include "platform/env.h"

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

// The monitor's environment: the clock of its time stamps and windows and
// the facilities its signer verifies with. startInfoStealerMonitor hands it
// in; a test of the rules alone hands its own. The system's until then;
// `env` must outlive its use.
void useEnv(const platform::Env& env);
const platform::Env& monitorEnv();
const base::Clock& monitorClock();
// The "ts" of an event built now: UTC RFC 3339 with the fraction's trailing
// zeros dropped, "Z" as the zone.
std::string eventTimestamp();

// The SIEM road as the monitor uses it. The monitor knows no SIEM of its
// own: the agent fills the road with the enterprise side's functions at
// start-up.
struct SIEMRoad {
  std::function<base::Result<std::string>(const std::string& body)> enrichEvent;
  std::function<bool(const std::string& body)> shouldForwardEvent;
  std::function<base::Result<void>(const std::string& body)> sendToSIEM;
  std::function<base::Result<void>(const std::string& body)> enqueueEvent;
};
// Sets the road that delivery takes and returns the previous one. Until it
// is set, and for a member left empty, enriching, sending and queueing fail
// with "the SIEM road is not set up" and every event is forwarded.
SIEMRoad setSIEMRoad(SIEMRoad road);

// Delivers one event now: encodes it, enriches, filters, sends and, when the
// send fails, queues it; every outcome is logged.
void deliverInfoStealerEvent(const InfoStealerEvent& event);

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
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Phase phase_ = Phase::Holding;
  bool inFlight_ = false;
  std::deque<InfoStealerEvent> held_;
  std::jthread drainer_;
};

// The process-wide holder that emitInfoStealerEvent uses.
HeldEvents& processHeldEvents();

// The emitter: hands the event to the process-wide holder, which delivers
// it (deliverInfoStealerEvent) now or once the enterprise side is up.
void emitInfoStealerEvent(const InfoStealerEvent& event);

// Where producers' events go: the emitter, unless a test has put a sink of
// its own in place (setEventSink; an empty sink puts the emitter back). The
// sink returned is the one replaced.
using EventSink = std::function<void(const InfoStealerEvent&)>;
EventSink setEventSink(EventSink sink);
void emitEvent(const InfoStealerEvent& event);

// Called by the agent once the enterprise side's start has run (whether or
// not it succeeded): held monitor events go out, later ones at once.
void markEnterpriseUp();

}  // namespace monitor
