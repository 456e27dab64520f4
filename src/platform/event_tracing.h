// Real-time event tracing: named sessions, providers and one consumer.
//
// A session is known by its name. Enabling the first provider starts it;
// stop() stops whatever session of that name is running, also one that an
// earlier process left behind. A consumer attached to a session delivers
// the session's events on one processing thread of its own, one at a time,
// to its handler; events that arrive meanwhile wait in the session's
// buffers. Every event carries its provider's GUID, its id, level and
// keyword, the id of the process that raised it, and properties read by
// name as text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"

namespace platform {

// A GUID in the system's layout; two GUIDs are equal when all 16 bytes are.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const Guid&) const = default;
};

// Reads "{EDD08927-9CC4-4E65-B970-C2560FB5C289}" (braces required, hex digits
// in either case); anything else is the error "invalid GUID %q".
base::Result<Guid> parseGuid(std::string_view text);
// The braced upper-case form that parseGuid reads.
std::string formatGuid(const Guid& g);

// A provider to enable in a session.
struct TraceProvider {
  std::string name;
  Guid guid;
  uint8_t level = 0;  // events up to this level; 0 takes every level
  uint64_t matchAnyKeyword = 0;  // an event's keyword must share a bit (0: no test)
  uint64_t matchAllKeyword = 0;  // an event's keyword must hold all these bits
  std::vector<uint16_t> eventIds;  // inclusion filter; empty takes every id
};

class TraceEvent {
 public:
  virtual ~TraceEvent() = default;
  virtual const Guid& providerId() const = 0;
  virtual uint16_t eventId() const = 0;
  virtual uint8_t level() const = 0;
  virtual uint64_t keyword() const = 0;
  // The process the event's header names (the one that raised it).
  virtual uint32_t processId() const = 0;
  // A property of the event decoded as text; an error when the event has no
  // property of that name or it cannot be decoded.
  virtual base::Result<std::string> property(std::string_view name) const = 0;
};

// Called on the consumer's processing thread for each event. An error is
// the handler's report to the consumer; it does not stop the consumer.
using TraceEventHandler = std::function<base::Result<void>(const TraceEvent&)>;

class TraceSession {
 public:
  virtual ~TraceSession() = default;
  virtual const std::string& name() const = 0;
  // Enables `provider` in the session with its level, keywords and event-id
  // filter; enabling the first provider starts the session.
  virtual base::Result<void> enableProvider(const TraceProvider& provider) = 0;
  // Stops the running session of this name; an error with the condition
  // base::Code::kNoSuchSession when none is running.
  virtual base::Result<void> stop() = 0;
};

class TraceConsumer {
 public:
  virtual ~TraceConsumer() = default;
  // Starts the processing thread.
  virtual base::Result<void> start() = 0;
  // Ends processing: the thread finishes the event at hand and ends. Waits
  // for that at most `timeout`; a zero timeout waits without a limit. Must
  // not be called from the processing thread itself.
  virtual base::Result<void> close(base::Duration timeout) = 0;
};

class EventTracing {
 public:
  virtual ~EventTracing() = default;
  // A real-time session object named `name`; nothing is started yet.
  virtual std::unique_ptr<TraceSession> newRealTimeSession(std::string_view name) = 0;
  // A consumer of `session`'s events that hands each to `handler`. It stops
  // taking events once `cancel` is requested. `session` must outlive it.
  virtual std::unique_ptr<TraceConsumer> newRealTimeConsumer(std::stop_token cancel,
                                                             TraceSession& session,
                                                             TraceEventHandler handler) = 0;
};

// This machine's event tracing. On Linux there is none: no session of any
// name is running (stop fails with kNoSuchSession), and enabling a
// provider or starting a consumer fails with "event tracing is not available
// on this platform".
EventTracing& systemEventTracing();

}  // namespace platform
