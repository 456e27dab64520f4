#include "enterprise/stop.h"

#include <condition_variable>
#include <utility>

#include "net/http/response.h"

namespace enterprise {

// Counts one running request while it lives; `admitted` is false once the
// side is sealed.
class Stops::runningRequest {
 public:
  explicit runningRequest(Stops& s) : s_(s) {
    base::MutexLock l(s_.mu_);
    admitted_ = !s_.sealed_;
    if (admitted_) {
      ++s_.running_;
      stop_ = s_.requests_.get_token();
    }
  }
  ~runningRequest() {
    if (!admitted_) return;
    base::MutexLock l(s_.mu_);
    if (--s_.running_ == 0) s_.idle_.notify_all();
  }
  runningRequest(const runningRequest&) = delete;
  runningRequest& operator=(const runningRequest&) = delete;
  bool admitted() const { return admitted_; }
  const std::stop_token& stop() const { return stop_; }

 private:
  Stops& s_;
  bool admitted_ = false;
  std::stop_token stop_;
};

std::stop_token Stops::backgroundStop() const {
  base::MutexLock l(mu_);
  return background_.get_token();
}

std::stop_token Stops::requestsStop() const {
  base::MutexLock l(mu_);
  return requests_.get_token();
}

EitherStop::EitherStop(std::stop_token a, std::stop_token b)
    : a_(std::move(a), requester{source_}), b_(std::move(b), requester{source_}) {}

net::Handler Stops::trackedRoute(requestHandler h) {
  return [this, h = std::move(h)](net::Request& r, net::Response& w) {
    runningRequest running(*this);
    if (!running.admitted()) return net::httpError(w, "agent is shutting down", 503);
    h(r, w, running.stop());
  };
}

size_t Stops::runningRequests() const {
  base::MutexLock l(mu_);
  return running_;
}

// Stop callbacks run inside request_stop (they shut sockets down and wake
// waits), so it is called without the lock.
void Stops::requestBackgroundStop() {
  std::stop_source background;
  {
    base::MutexLock l(mu_);
    background = background_;
  }
  background.request_stop();
}

bool Stops::stopRequests(base::Duration grace) {
  requestBackgroundStop();
  std::stop_source requests;
  {
    base::MutexLock l(mu_);
    requests = requests_;
  }
  requests.request_stop();
  base::MutexLock l(mu_);
  // The predicate runs with the lock held again, which the analysis cannot
  // see through the wait.
  const bool ended = idle_.wait_for(l.native(), grace.chrono(),
                                    [&]() NO_THREAD_SAFETY_ANALYSIS { return running_ == 0; });
  sealed_ = true;
  return ended;
}

void Stops::waitForRequests() {
  base::MutexLock l(mu_);
  while (running_ != 0) idle_.wait(l.native());
}

void Stops::reset(bool unseal) {
  base::MutexLock l(mu_);
  background_ = std::stop_source();
  requests_ = std::stop_source();
  if (unseal) sealed_ = false;
}

}  // namespace enterprise
