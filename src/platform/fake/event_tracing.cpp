/*
 * Simulates real-time tracing in memory: sessions keep their running flag, providers and started
 * consumer in sessions_ by name, inject filters an event through providerTakes and queues it on
 * that consumer, and each consumer's jthread drains its queue into the handler. mu_ guards all
 * shared state and cv_ wakes processing threads, close and waitIdle alike.
 */
#include "platform/fake/event_tracing.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "platform/windows_errors.h"

namespace platform::fake {

base::Result<std::string> FakeTraceEvent::property(std::string_view name) const {
  auto it = properties.find(name);
  if (it == properties.end()) return base::errorf("property %q not found", name);
  return it->second;
}

bool providerTakes(const TraceProvider& provider, const TraceEvent& event) {
  if (!(provider.guid == event.providerId())) return false;
  // Level 0 in the provider takes any level; otherwise a provider at level 4 drops an event at
  // level 5.
  if (provider.level != 0 && event.level() > provider.level) return false;
  uint64_t kw = event.keyword();
  // An event with keyword 0 skips both keyword tests.
  if (kw != 0) {
    if (provider.matchAnyKeyword != 0 && (kw & provider.matchAnyKeyword) == 0) return false;
    // With matchAllKeyword 0x6, keyword 0x2 fails: 0x2 & 0x6 is 0x2, not 0x6.
    if ((kw & provider.matchAllKeyword) != provider.matchAllKeyword) return false;
  }
  if (!provider.eventIds.empty() &&
      std::find(provider.eventIds.begin(), provider.eventIds.end(), event.eventId()) ==
          provider.eventIds.end()) {
    return false;
  }
  return true;
}

class FakeEventTracing::Session : public TraceSession {
 public:
  Session(FakeEventTracing& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
  const std::string& name() const override { return name_; }

  base::Result<void> enableProvider(const TraceProvider& provider) override {
    std::lock_guard lock(owner_.mu_);
    owner_.calls_.push_back(base::format("enable %s %s", name_, provider.name));
    // The call is recorded before the switch is checked; a failing enable leaves the session's
    // state untouched.
    if (auto it = owner_.enableErrors.find(provider.name); it != owner_.enableErrors.end()) {
      return it->second;
    }
    // operator[] creates the session's entry on first use; enabling the same provider twice keeps
    // both copies.
    SessionState& st = owner_.sessions_[name_];
    st.running = true;
    st.providers.push_back(provider);
    return base::success();
  }

  base::Result<void> stop() override {
    std::lock_guard lock(owner_.mu_);
    owner_.calls_.push_back("stop " + name_);
    if (owner_.stopError) return *owner_.stopError;
    // An unknown name gets an empty, not-running entry here, so a session never started fails the
    // same way as a stopped one.
    SessionState& st = owner_.sessions_[name_];
    if (!st.running) {
      return windowsError(
          "The instance name passed was not recognized as valid by a WMI data provider.",
          kErrorWmiInstanceNotFound);
    }
    st.running = false;
    st.providers.clear();
    return base::success();
  }

 private:
  FakeEventTracing& owner_;
  std::string name_;
};

class FakeEventTracing::Consumer : public TraceConsumer {
 public:
  Consumer(FakeEventTracing& owner, std::stop_token cancel, std::string session,
           TraceEventHandler handler)
      : owner_(owner), cancel_(std::move(cancel)), session_(std::move(session)),
        handler_(std::move(handler)) {
    // If cancel was requested already, std::stop_callback runs Cancel right here, recording
    // "cancel NAME" during construction.
    onCancel_.emplace(cancel_, Cancel{this});
  }

  ~Consumer() override {
    // The callback must not fire into a destroyed consumer.
    onCancel_.reset();
    // Stop is requested, then cv_ is notified while holding mu_, so run cannot miss the wake-up
    // between testing its predicate and waiting.
    thread_.request_stop();
    {
      std::lock_guard lock(owner_.mu_);
      owner_.cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(owner_.mu_);
    detachLocked();
  }

  base::Result<void> start() override {
    {
      std::lock_guard lock(owner_.mu_);
      owner_.calls_.push_back("start " + session_);
      if (owner_.consumerStartError) return *owner_.consumerStartError;
      if (started_) return base::Error("consumer already started");
      // Set under the lock before the thread exists, so inject may queue events at once; they wait
      // in queue_ until run takes them.
      started_ = true;
      owner_.sessions_[session_].consumer = this;
    }
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    return base::success();
  }

  base::Result<void> close(base::Duration timeout) override {
    {
      std::lock_guard lock(owner_.mu_);
      owner_.calls_.push_back(base::format("close %s %v", session_, timeout));
    }
    // Joining from the processing thread would wait on itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
      return base::Error("close called from the processing thread");
    }
    thread_.request_stop();
    std::unique_lock lock(owner_.mu_);
    owner_.cv_.notify_all();
    // A zero timeout skips the bounded wait and goes straight to join; a consumer never started
    // passes the wait at once through !started_. On expiry close returns before joining or
    // detaching.
    if (timeout.count() > 0) {
      if (!owner_.cv_.wait_for(lock, timeout.chrono(), [&] { return finished_ || !started_; })) {
        return base::Error("close timed out");
      }
    }
    // mu_ is released for the join because run needs it to leave its loop and set finished_.
    lock.unlock();
    if (thread_.joinable()) thread_.join();
    lock.lock();
    detachLocked();
    // The switch is read after the real close, so the consumer is closed even when close reports
    // failure.
    if (owner_.consumerCloseError) return *owner_.consumerCloseError;
    return base::success();
  }

  // With the owner's lock held.
  void pushLocked(FakeTraceEvent event) { queue_.push_back(std::move(event)); }
  bool takingLocked() const { return started_ && !finished_ && !cancel_.stop_requested(); }

 private:
  struct Cancel {
    Consumer* self;
    void operator()() const {
      std::lock_guard lock(self->owner_.mu_);
      self->owner_.calls_.push_back("cancel " + self->session_);
      self->owner_.cv_.notify_all();
    }
  };

  void run(std::stop_token stop) {
    std::unique_lock lock(owner_.mu_);
    for (;;) {
      owner_.cv_.wait(lock, [&] {
        return !queue_.empty() || stop.stop_requested() || cancel_.stop_requested();
      });
      // Stop beats the queue: events still waiting are not handed over and are dropped later by
      // detachLocked.
      if (stop.stop_requested() || cancel_.stop_requested()) break;
      FakeTraceEvent event = std::move(queue_.front());
      queue_.pop_front();
      // The lock is released around the handler so it can call back into the fake without
      // deadlock, and inject can queue more meanwhile.
      lock.unlock();
      base::Result<void> r = handler_(event);
      lock.lock();
      owner_.results_.push_back(r);
      owner_.threads_.push_back(std::this_thread::get_id());
      // Results and threads are appended before handled_ grows, so once waitIdle returns they
      // include every handled event.
      ++owner_.handled_;
      owner_.cv_.notify_all();
    }
    finished_ = true;
    owner_.cv_.notify_all();
  }

  // Drops what was not delivered and leaves the session.
  void detachLocked() {
    // Dropped events count as handled, so taken_ and handled_ match again and waitIdle can return.
    owner_.handled_ += queue_.size();
    queue_.clear();
    auto it = owner_.sessions_.find(session_);
    // Only this consumer is unlinked; a later consumer started on the same session name keeps its
    // place.
    if (it != owner_.sessions_.end() && it->second.consumer == this) it->second.consumer = nullptr;
    owner_.cv_.notify_all();
  }

  FakeEventTracing& owner_;
  std::stop_token cancel_;
  std::string session_;
  TraceEventHandler handler_;
  std::deque<FakeTraceEvent> queue_;  // guarded by owner_.mu_
  bool started_ = false;  // guarded by owner_.mu_
  bool finished_ = false;  // guarded by owner_.mu_
  std::optional<std::stop_callback<Cancel>> onCancel_;
  std::jthread thread_;
};

FakeEventTracing::~FakeEventTracing() = default;

void FakeEventTracing::startOrphanSession(const std::string& name) {
  std::lock_guard lock(mu_);
  // With no providers, inject refuses every event to this session, while stop succeeds.
  SessionState& st = sessions_[name];
  st.running = true;
  st.providers.clear();
}

std::unique_ptr<TraceSession> FakeEventTracing::newRealTimeSession(std::string_view name) {
  record(base::format("newSession %s", name));
  return std::make_unique<Session>(*this, std::string(name));
}

std::unique_ptr<TraceConsumer> FakeEventTracing::newRealTimeConsumer(std::stop_token cancel,
                                                                     TraceSession& session,
                                                                     TraceEventHandler handler) {
  record("newConsumer " + session.name());
  return std::make_unique<Consumer>(*this, std::move(cancel), session.name(), std::move(handler));
}

bool FakeEventTracing::inject(const std::string& session, FakeTraceEvent event) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(session);
  if (it == sessions_.end() || !it->second.running) return false;
  SessionState& st = it->second;
  bool taken = std::any_of(st.providers.begin(), st.providers.end(),
                           [&](const TraceProvider& p) { return providerTakes(p, event); });
  // The event is refused, and not counted in taken_, when no provider takes it, no consumer is
  // started, or the consumer has finished or been cancelled.
  if (!taken || st.consumer == nullptr || !st.consumer->takingLocked()) return false;
  st.consumer->pushLocked(std::move(event));
  ++taken_;
  cv_.notify_all();
  return true;
}

bool FakeEventTracing::waitIdle(base::Duration timeout) {
  std::unique_lock lock(mu_);
  // True at once when nothing was taken; false when the timeout expires first.
  return cv_.wait_for(lock, timeout.chrono(), [&] { return handled_ == taken_; });
}

std::vector<std::string> FakeEventTracing::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

bool FakeEventTracing::running(const std::string& session) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(session);
  return it != sessions_.end() && it->second.running;
}

std::vector<TraceProvider> FakeEventTracing::providers(const std::string& session) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(session);
  return it == sessions_.end() ? std::vector<TraceProvider>{} : it->second.providers;
}

std::vector<base::Result<void>> FakeEventTracing::handlerResults() const {
  std::lock_guard lock(mu_);
  return results_;
}

std::vector<std::thread::id> FakeEventTracing::handlerThreads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void FakeEventTracing::record(std::string call) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(call));
}

}  // namespace platform::fake
