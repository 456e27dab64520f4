/*
 * Runs a service handler against a scripted control manager: run executes the handler on a
 * dispatcher thread, tests feed requests through send and closeRequests, and the handler's status
 * reports collect in statuses_. All shared state sits under mu_, and cv_ wakes both the handler's
 * next() and a test's waitForState.
 */
#include "platform/fake/service_control.h"

#include <chrono>
#include <thread>

namespace platform::fake {

class FakeServiceControl::Requests : public ServiceRequests {
 public:
  explicit Requests(FakeServiceControl& owner) : owner_(owner) {}
  std::optional<ServiceRequest> next() override {
    std::unique_lock lock(owner_.mu_);
    // After closeRequests, requests still queued are delivered before next returns nullopt.
    owner_.cv_.wait(lock, [&] { return !owner_.queue_.empty() || owner_.closed_; });
    if (owner_.queue_.empty()) return std::nullopt;
    ServiceRequest r = owner_.queue_.front();
    owner_.queue_.pop_front();
    ++owner_.taken_;
    owner_.cv_.notify_all();
    return r;
  }

 private:
  FakeServiceControl& owner_;
};

class FakeServiceControl::Sink : public ServiceStatusSink {
 public:
  explicit Sink(FakeServiceControl& owner) : owner_(owner) {}
  void report(const ServiceStatus& status) override {
    std::lock_guard lock(owner_.mu_);
    owner_.statuses_.push_back(status);
    owner_.cv_.notify_all();
  }

 private:
  FakeServiceControl& owner_;
};

base::Result<bool> FakeServiceControl::isService() {
  if (isServiceError) return *isServiceError;
  return startedByServiceManager;
}

base::Result<void> FakeServiceControl::run(std::string_view name, ServiceHandler& handler) {
  {
    std::lock_guard lock(mu_);
    names_.emplace_back(name);
  }
  // The name is recorded even when run fails.
  if (runError) return *runError;
  Requests requests(*this);
  Sink sink(*this);
  ServiceExit result;
  // run blocks until execute returns, since the thread is joined at once; result is read only
  // after the join.
  std::thread dispatcher([&] { result = handler.execute(args, requests, sink); });
  dispatcher.join();
  std::lock_guard lock(mu_);
  exit_ = result;
  // A final Stopped status is appended after the handler exits, so waitForState(Stopped) succeeds
  // then.
  statuses_.push_back(ServiceStatus{ServiceState::Stopped, 0, 0, 0});
  cv_.notify_all();
  return base::success();
}

void FakeServiceControl::send(uint32_t command) {
  std::lock_guard lock(mu_);
  ServiceRequest r;
  r.command = command;
  // The request carries the last status reported; before any report it stays default-initialized.
  if (!statuses_.empty()) r.currentStatus = statuses_.back();
  queue_.push_back(r);
  cv_.notify_all();
}

void FakeServiceControl::send(ServiceRequest request) {
  std::lock_guard lock(mu_);
  queue_.push_back(request);
  cv_.notify_all();
}

void FakeServiceControl::closeRequests() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

bool FakeServiceControl::waitForState(ServiceState state, base::Duration timeout) {
  std::unique_lock lock(mu_);
  auto seen = [&] {
    for (const auto& s : statuses_) {
      if (s.state == state) return true;
    }
    return false;
  };
  // Waking on exit too keeps a wait for a state the handler never reports from lasting the whole
  // timeout; the result still tells only whether the state appeared anywhere in the history.
  cv_.wait_for(lock, timeout.chrono(), [&] { return seen() || exit_.has_value(); });
  return seen();
}

std::vector<ServiceStatus> FakeServiceControl::statuses() const {
  std::lock_guard lock(mu_);
  return statuses_;
}

std::optional<ServiceExit> FakeServiceControl::exit() const {
  std::lock_guard lock(mu_);
  return exit_;
}

std::vector<std::string> FakeServiceControl::runNames() const {
  std::lock_guard lock(mu_);
  return names_;
}

size_t FakeServiceControl::requestsTaken() const {
  std::lock_guard lock(mu_);
  return taken_;
}

}  // namespace platform::fake
