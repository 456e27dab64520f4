// A recording event-tracing fake for tests.
//
// Sessions live in the fake by name. Enabling a provider starts the session
// and keeps the provider's filters; inject() applies them to an event (a
// provider of the session, level, keywords, event id) and queues a passing
// event for the session's started consumer, which hands events one at a
// time to its handler on one processing thread. Every call is recorded in
// order; switches make each call fail.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_tracing.h"

namespace platform::fake {

class FakeTraceEvent : public TraceEvent {
 public:
  Guid provider;
  uint16_t id = 0;
  uint8_t eventLevel = 0;
  uint64_t eventKeyword = 0;
  uint32_t pid = 0;
  std::map<std::string, std::string, std::less<>> properties;

  const Guid& providerId() const override { return provider; }
  uint16_t eventId() const override { return id; }
  uint8_t level() const override { return eventLevel; }
  uint64_t keyword() const override { return eventKeyword; }
  uint32_t processId() const override { return pid; }
  // A missing property is the error "property %q not found".
  base::Result<std::string> property(std::string_view name) const override;
};

// Whether a provider's filters take an event.
bool providerTakes(const TraceProvider& provider, const TraceEvent& event);

class FakeEventTracing : public EventTracing {
 public:
  FakeEventTracing() = default;
  ~FakeEventTracing() override;

  // Failure switches (set them while no consumer runs, or between calls on
  // the thread that makes them).
  std::optional<base::Error> stopError;  // every stop fails with it
  std::map<std::string, base::Error> enableErrors;  // by provider name
  std::optional<base::Error> consumerStartError;
  std::optional<base::Error> consumerCloseError;

  // A session of `name` runs already (left by an earlier process), with no
  // providers of ours.
  void startOrphanSession(const std::string& name);

  std::unique_ptr<TraceSession> newRealTimeSession(std::string_view name) override;
  std::unique_ptr<TraceConsumer> newRealTimeConsumer(std::stop_token cancel, TraceSession& session,
                                                     TraceEventHandler handler) override;

  // Offers `event` to the running session `session`: true when one of its
  // providers takes it and a started consumer will deliver it.
  bool inject(const std::string& session, FakeTraceEvent event);
  // Waits (at most `timeout`) until every event taken so far has been
  // handed to a handler and the handler has returned.
  bool waitIdle(base::Duration timeout = std::chrono::seconds(10));

  // The calls in order: "newSession NAME", "stop NAME", "enable NAME
  // PROVIDER", "newConsumer NAME", "start NAME", "cancel NAME" (the
  // consumer's cancel was requested), "close NAME TIMEOUT".
  std::vector<std::string> calls() const;
  bool running(const std::string& session) const;
  // The providers enabled in `session` since it last started.
  std::vector<TraceProvider> providers(const std::string& session) const;
  // Results the handlers returned, in order.
  std::vector<base::Result<void>> handlerResults() const;
  // The threads handlers ran on, in order.
  std::vector<std::thread::id> handlerThreads() const;

 private:
  class Session;
  class Consumer;
  struct SessionState {
    bool running = false;
    std::vector<TraceProvider> providers;
    Consumer* consumer = nullptr;  // the started consumer, if any
  };

  void record(std::string call);

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::map<std::string, SessionState> sessions_;
  std::vector<std::string> calls_;
  std::vector<base::Result<void>> results_;
  std::vector<std::thread::id> threads_;
  uint64_t taken_ = 0;
  uint64_t handled_ = 0;  // handed over and returned, or dropped at close
};

}  // namespace platform::fake
