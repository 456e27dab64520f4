// The stop of everything the enterprise side runs. A shutdown comes in two
// steps: at its start the background work is stopped (the retry flusher, the
// identity refresher, the detection tasks and every token wait of theirs);
// once the server's limit for running requests has passed, the requests
// still running are stopped too (their outgoing requests and token waits
// end), and the enterprise side is sealed: nothing of it runs or logs
// afterwards.
#pragma once

#include <cstddef>
#include <stop_token>

#include "base/time.h"
#include "net/http/router.h"

namespace enterprise {

// Requested by beginEnterpriseStop.
std::stop_token backgroundStop();
// Requested by stopEnterpriseRequests.
std::stop_token requestsStop();

// The stop that outgoing requests and token waits on this thread carry:
// the one a StopScope set, else the running detection task's, else one
// that is never requested.
std::stop_token currentStop();

// Sets the current stop of this thread while it lives.
class StopScope {
 public:
  explicit StopScope(std::stop_token stop);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  std::stop_token previous_;
  bool hadPrevious_;
};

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

// A route handler that counts as a running enterprise request, carries
// requestsStop, and once the enterprise side is sealed answers 503
// "agent is shutting down" without running.
net::Handler trackedRoute(net::Handler h);
// The enterprise requests running now.
size_t runningRequests();

// Requests backgroundStop.
void requestBackgroundStop();
// Requests requestsStop, waits up to `grace` for the running requests to
// end and seals the enterprise side; false when some still ran.
bool stopEnterpriseRequests(base::Duration grace);
// Waits, without a limit, until no enterprise request runs (the owner of
// what their handlers use, before it goes).
void waitForEnterpriseRequests();
// Both stops made afresh (un-requested); `unseal` also lifts the seal. A
// stop ends with fresh stops once its work is joined (a loop that a test
// starts later runs), and a new start lifts the seal.
void resetEnterpriseStops(bool unseal);

}  // namespace enterprise
