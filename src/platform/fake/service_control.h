// A recording service dispatcher for tests.
//
// run() calls the handler's execute() on a thread of its own, as the real
// dispatcher does, feeds it the requests the test has sent (queued ones are
// taken in order; the stream ends at closeRequests), records every status
// report and, when execute() returns, the final "stopped" report and the
// exit it returned.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "platform/service_control.h"

namespace platform::fake {

class FakeServiceControl : public ServiceControl {
 public:
  // Failure switches and inputs.
  bool startedByServiceManager = true;
  std::optional<base::Error> isServiceError;  // isService fails with it
  std::optional<base::Error> runError;  // run fails with it, the handler never runs
  std::vector<std::string> args;  // handed to execute

  base::Result<bool> isService() override;
  base::Result<void> run(std::string_view name, ServiceHandler& handler) override;

  // Queues a request; the current status defaults to the last one reported.
  void send(uint32_t command);
  void send(ServiceRequest request);
  // Ends the request stream once the queued requests have been taken.
  void closeRequests();

  // Blocks until a report with `state` has been made (true), or execute()
  // has returned or `timeout` passed without one (false).
  bool waitForState(ServiceState state, base::Duration timeout = base::Duration(10'000'000'000));

  std::vector<ServiceStatus> statuses() const;
  std::optional<ServiceExit> exit() const;
  std::vector<std::string> runNames() const;
  // How many requests execute() has taken.
  size_t requestsTaken() const;

 private:
  class Requests;
  class Sink;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ServiceRequest> queue_;
  bool closed_ = false;
  size_t taken_ = 0;
  std::vector<ServiceStatus> statuses_;
  std::optional<ServiceExit> exit_;
  std::vector<std::string> names_;
};

}  // namespace platform::fake
