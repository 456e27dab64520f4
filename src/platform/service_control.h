// Running under the service control manager.
//
// The agent asks whether the process was started by the service control
// manager and, when it was, hands a ServiceHandler to the dispatcher, which
// calls execute() on a thread of its own with a stream of control requests
// and a sink for status reports, and returns when execute() has returned.
// The process has no code to install or configure the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform {

enum class ServiceState : uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
  ContinuePending = 5,
  PausePending = 6,
  Paused = 7,
};

// Control codes.
enum ServiceCommand : uint32_t {
  kServiceStop = 1,
  kServicePause = 2,
  kServiceContinue = 3,
  kServiceInterrogate = 4,
  kServiceShutdown = 5,
};

// Accepted-control flags of a status report.
enum ServiceAccept : uint32_t {
  kAcceptStop = 1,
  kAcceptPauseContinue = 2,
  kAcceptShutdown = 4,
};

struct ServiceStatus {
  ServiceState state = ServiceState::Stopped;
  uint32_t accepts = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
  bool operator==(const ServiceStatus&) const = default;
};

// One control request: the command and the status as the control manager
// sees it when it sends the request.
struct ServiceRequest {
  uint32_t command = 0;
  ServiceStatus currentStatus;
};

// What execute() returns: with `serviceSpecific` set the control manager
// records `exitCode` as the service-specific exit code.
struct ServiceExit {
  bool serviceSpecific = false;
  uint32_t exitCode = 0;
  bool operator==(const ServiceExit&) const = default;
};

class ServiceRequests {
 public:
  virtual ~ServiceRequests() = default;
  // Blocks until the next request; nullopt when the stream has ended.
  virtual std::optional<ServiceRequest> next() = 0;
};

class ServiceStatusSink {
 public:
  virtual ~ServiceStatusSink() = default;
  virtual void report(const ServiceStatus& status) = 0;
};

class ServiceHandler {
 public:
  virtual ~ServiceHandler() = default;
  virtual ServiceExit execute(const std::vector<std::string>& args, ServiceRequests& requests,
                              ServiceStatusSink& status) = 0;
};

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // Whether the process was started by the service control manager.
  virtual base::Result<bool> isService() = 0;
  // Runs the service dispatcher for `name` with `handler`; blocks until the
  // service has stopped. An error when the dispatcher cannot run.
  virtual base::Result<void> run(std::string_view name, ServiceHandler& handler) = 0;
};

// This machine's service control. On Linux no process is started by the
// service control manager: isService answers false and run fails with "not
// started by the service control manager".
ServiceControl& systemServiceControl();

}  // namespace platform
