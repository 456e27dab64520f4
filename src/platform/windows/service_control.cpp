// Service control on Windows: the real dispatcher. run() hands the process's
// main thread to the service control manager, which calls the service's main
// function on a thread of its own; that thread registers the control
// handler and runs the handler's execute(). Control requests come to the
// control handler on the dispatcher's thread and wait in a queue for
// execute(); status reports go to the control manager as they are made, and
// when execute() returns the service is reported stopped with its exit code.
#include "platform/service_control.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/process_queries.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

SERVICE_STATUS statusRecord(const ServiceStatus& s) {
  SERVICE_STATUS r{};
  r.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  r.dwCurrentState = static_cast<DWORD>(s.state);
  // Our accept flags are the system's: stop 1, pause and continue 2,
  // shutdown 4.
  r.dwControlsAccepted = s.accepts;
  r.dwCheckPoint = s.checkPoint;
  r.dwWaitHint = s.waitHint;
  return r;
}

// One run of the dispatcher: what the service's main function, the control
// handler and execute() share.
class Dispatch final : public ServiceRequests, public ServiceStatusSink {
 public:
  Dispatch(std::wstring name, ServiceHandler& handler)
      : name_(std::move(name)), handler_(handler) {}

  // The service's main function.
  void serviceMain(DWORD argc, wchar_t** argv) {
    handle_ = ::RegisterServiceCtrlHandlerExW(name_.c_str(), &Dispatch::onControl, this);
    if (handle_ == nullptr) {
      std::lock_guard lock(mu_);
      mainError_ = win::lastError("RegisterServiceCtrlHandlerExW");
      return;
    }
    std::vector<std::string> args;
    for (DWORD i = 0; i < argc; ++i) args.push_back(win::narrow(argv[i]));
    const ServiceExit exit = handler_.execute(args, *this, *this);
    SERVICE_STATUS r = statusRecord(ServiceStatus{ServiceState::Stopped, 0, 0, 0});
    if (exit.serviceSpecific) {
      r.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
      r.dwServiceSpecificExitCode = exit.exitCode;
    } else {
      r.dwWin32ExitCode = exit.exitCode;
    }
    // The last call on the handle: the control manager may end the process
    // once it has it.
    ::SetServiceStatus(handle_, &r);
  }

  std::optional<ServiceRequest> next() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !queue_.empty(); });
    ServiceRequest r = queue_.front();
    queue_.pop_front();
    return r;
  }

  void report(const ServiceStatus& status) override {
    {
      std::lock_guard lock(mu_);
      current_ = status;
    }
    SERVICE_STATUS r = statusRecord(status);
    ::SetServiceStatus(handle_, &r);
  }

  std::optional<base::Error> mainError() const {
    std::lock_guard lock(mu_);
    return mainError_;
  }

 private:
  static DWORD WINAPI onControl(DWORD control, DWORD, void*, void* context) {
    auto* self = static_cast<Dispatch*>(context);
    {
      std::lock_guard lock(self->mu_);
      self->queue_.push_back(ServiceRequest{control, self->current_});
    }
    self->cv_.notify_all();
    return NO_ERROR;
  }

  const std::wstring name_;
  ServiceHandler& handler_;
  SERVICE_STATUS_HANDLE handle_ = nullptr;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ServiceRequest> queue_;
  ServiceStatus current_{ServiceState::StartPending, 0, 0, 0};
  std::optional<base::Error> mainError_;
};

// The dispatcher's main function takes no context: the run under way.
std::mutex gRunMu;
Dispatch* gRun = nullptr;

void WINAPI serviceMain(DWORD argc, wchar_t** argv) {
  Dispatch* run = nullptr;
  {
    std::lock_guard lock(gRunMu);
    run = gRun;
  }
  if (run != nullptr) run->serviceMain(argc, argv);
}

class WindowsServiceControl : public ServiceControl {
 public:
  base::Result<bool> isService() override {
    // Started by the control manager: the parent is the system's services.exe.
    auto parent = win::parentProcessId(::GetCurrentProcessId());
    if (!parent) return parent.error();
    const ProcessImage image = win::processImage(*parent);
    if (image.status != ProcessImage::Status::Found) return false;
    wchar_t dir[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
    const std::wstring expected = std::wstring(dir, n) + L"\\services.exe";
    const std::wstring actual = win::wide(image.path);
    return ::CompareStringOrdinal(actual.c_str(), -1, expected.c_str(), -1, TRUE) == CSTR_EQUAL;
  }

  base::Result<void> run(std::string_view name, ServiceHandler& handler) override {
    auto wname = win::wideString(name);
    if (!wname) return wname.error();
    Dispatch dispatch(*wname, handler);
    {
      std::lock_guard lock(gRunMu);
      if (gRun != nullptr) return base::Error("the service dispatcher is running already");
      gRun = &dispatch;
    }
    SERVICE_TABLE_ENTRYW table[] = {{wname->data(), &serviceMain}, {nullptr, nullptr}};
    const bool ran = ::StartServiceCtrlDispatcherW(table);
    const DWORD err = ::GetLastError();
    {
      std::lock_guard lock(gRunMu);
      gRun = nullptr;
    }
    if (!ran) return win::systemError("StartServiceCtrlDispatcherW", err);
    if (auto e = dispatch.mainError()) return *e;
    return base::success();
  }
};

}  // namespace

ServiceControl& systemServiceControl() {
  static WindowsServiceControl control;
  return control;
}

}  // namespace platform
