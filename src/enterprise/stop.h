// The stop of everything the enterprise side runs. A shutdown comes in two
// steps: at its start the background work is stopped (the retry flusher, the
// identity refresher, the detection tasks and every token wait of theirs);
// once the server's limit for running requests has passed, the requests
// still running are stopped too (their outgoing requests and token waits
// end), and the enterprise side is sealed: nothing of it runs or logs
// afterwards.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <stop_token>

#include "base/thread_annotations.h"
#include "base/time.h"
#include "net/http/router.h"

namespace enterprise {

// A route handler of the enterprise side, handed the stop of its request:
// its SIEM posts and token waits carry it.
using requestHandler = std::function<void(net::Request&, net::Response&, std::stop_token)>;

// A stop requested as soon as either of two is.
class EitherStop {
 public:
  EitherStop(std::stop_token a, std::stop_token b);
  std::stop_token token() const { return source_.get_token(); }

 private:
  struct requester {
    std::stop_source source;
    void operator()() { source.request_stop(); }
  };
  std::stop_source source_;
  std::stop_callback<requester> a_;
  std::stop_callback<requester> b_;
};

// The stops of one enterprise side and its running requests; owned by the
// side's context, so its handlers must not outlive it.
class Stops {
 public:
  Stops() = default;
  Stops(const Stops&) = delete;
  Stops& operator=(const Stops&) = delete;

  // Requested by requestBackgroundStop.
  std::stop_token backgroundStop() const EXCLUDES(mu_);
  // Requested by stopRequests.
  std::stop_token requestsStop() const EXCLUDES(mu_);

  // A route handler that counts as a running enterprise request, is handed
  // requestsStop, and once the side is sealed answers 503 "agent is
  // shutting down" without running.
  net::Handler trackedRoute(requestHandler h);
  // The enterprise requests running now.
  size_t runningRequests() const EXCLUDES(mu_);

  // Requests backgroundStop.
  void requestBackgroundStop() EXCLUDES(mu_);
  // Requests requestsStop, waits up to `grace` for the running requests to
  // end and seals the side; false when some still ran.
  bool stopRequests(base::Duration grace) EXCLUDES(mu_);
  // Waits, without a limit, until no enterprise request runs (the owner of
  // what their handlers use, before it goes).
  void waitForRequests() EXCLUDES(mu_);
  // Both stops made afresh (un-requested); `unseal` also lifts the seal. A
  // stop ends with fresh stops once its work is joined (a loop that a test
  // starts later runs), and a new start lifts the seal.
  void reset(bool unseal) EXCLUDES(mu_);

 private:
  class runningRequest;

  mutable base::Mutex mu_;
  std::condition_variable idle_;
  std::stop_source background_ GUARDED_BY(mu_);
  std::stop_source requests_ GUARDED_BY(mu_);
  size_t running_ GUARDED_BY(mu_) = 0;
  bool sealed_ GUARDED_BY(mu_) = false;
};

}  // namespace enterprise
