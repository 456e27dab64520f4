#include "enterprise/stop.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "base/thread_annotations.h"
#include "enterprise/mail/detection_pool.h"
#include "net/http/response.h"

namespace enterprise {

namespace {

struct stopState {
  base::Mutex mu;
  std::condition_variable idle;
  std::stop_source background GUARDED_BY(mu);
  std::stop_source requests GUARDED_BY(mu);
  size_t running GUARDED_BY(mu) = 0;
  bool sealed GUARDED_BY(mu) = false;
};
stopState& stops() {
  static stopState s;
  return s;
}

thread_local std::optional<std::stop_token> scopedStop;

// Counts one running request while it lives; `admitted` is false once the
// enterprise side is sealed.
class runningRequest {
 public:
  runningRequest() {
    stopState& s = stops();
    base::MutexLock l(s.mu);
    admitted_ = !s.sealed;
    if (admitted_) {
      ++s.running;
      stop_ = s.requests.get_token();
    }
  }
  ~runningRequest() {
    if (!admitted_) return;
    stopState& s = stops();
    base::MutexLock l(s.mu);
    if (--s.running == 0) s.idle.notify_all();
  }
  runningRequest(const runningRequest&) = delete;
  runningRequest& operator=(const runningRequest&) = delete;
  bool admitted() const { return admitted_; }
  const std::stop_token& stop() const { return stop_; }

 private:
  bool admitted_ = false;
  std::stop_token stop_;
};

}  // namespace

std::stop_token backgroundStop() {
  stopState& s = stops();
  base::MutexLock l(s.mu);
  return s.background.get_token();
}

std::stop_token requestsStop() {
  stopState& s = stops();
  base::MutexLock l(s.mu);
  return s.requests.get_token();
}

std::stop_token currentStop() {
  if (scopedStop) return *scopedStop;
  return detectionStopToken();
}

StopScope::StopScope(std::stop_token stop)
    : previous_(scopedStop.value_or(std::stop_token())), hadPrevious_(scopedStop.has_value()) {
  scopedStop = std::move(stop);
}

StopScope::~StopScope() {
  if (hadPrevious_) {
    scopedStop = std::move(previous_);
  } else {
    scopedStop.reset();
  }
}

EitherStop::EitherStop(std::stop_token a, std::stop_token b)
    : a_(std::move(a), requester{source_}), b_(std::move(b), requester{source_}) {}

net::Handler trackedRoute(net::Handler h) {
  return [h = std::move(h)](net::Request& r, net::Response& w) {
    runningRequest running;
    if (!running.admitted()) return net::httpError(w, "agent is shutting down", 503);
    StopScope scope(running.stop());
    h(r, w);
  };
}

size_t runningRequests() {
  stopState& s = stops();
  base::MutexLock l(s.mu);
  return s.running;
}

// Stop callbacks run inside request_stop (they shut sockets down and wake
// waits), so it is called without the state's lock.
void requestBackgroundStop() {
  std::stop_source background;
  {
    stopState& s = stops();
    base::MutexLock l(s.mu);
    background = s.background;
  }
  background.request_stop();
}

bool stopEnterpriseRequests(base::Duration grace) {
  stopState& s = stops();
  requestBackgroundStop();
  std::stop_source requests;
  {
    base::MutexLock l(s.mu);
    requests = s.requests;
  }
  requests.request_stop();
  base::MutexLock l(s.mu);
  // The predicate runs with the lock held again, which the analysis cannot
  // see through the wait.
  const bool ended = s.idle.wait_for(l.native(), grace.chrono(),
                                     [&]() NO_THREAD_SAFETY_ANALYSIS { return s.running == 0; });
  s.sealed = true;
  return ended;
}

void waitForEnterpriseRequests() {
  stopState& s = stops();
  base::MutexLock l(s.mu);
  while (s.running != 0) s.idle.wait(l.native());
}

void resetEnterpriseStops(bool unseal) {
  stopState& s = stops();
  base::MutexLock l(s.mu);
  s.background = std::stop_source();
  s.requests = std::stop_source();
  if (unseal) s.sealed = false;
}

}  // namespace enterprise
