#include "platform/service_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

constexpr wchar_t kService[] = L"PelagrinPlatformTest";

// The service's side: a handler that writes what it sees to the file its
// first start argument names, reports running, answers an interrogation
// with the status it came with, and stops on stop with service-specific
// exit code 7.
class RecordingHandler : public ServiceHandler {
 public:
  ServiceExit execute(const std::vector<std::string>& args, ServiceRequests& requests,
                      ServiceStatusSink& status) override {
    std::ofstream out(args.size() > 1 ? wintest::pathOf(args[1]) : "NUL", std::ios::binary);
    out << "args " << args.size() << " " << (args.empty() ? "" : args[0]) << "\n";
    auto service = systemServiceControl().isService();
    out << "isService " << (service && *service ? "yes" : "no") << "\n";
    status.report({ServiceState::StartPending, 0, 0, 0});
    status.report({ServiceState::Running, kAcceptStop | kAcceptShutdown, 0, 0});
    out.flush();
    while (auto r = requests.next()) {
      out << "request " << r->command << " state " << static_cast<uint32_t>(r->currentStatus.state)
          << "\n";
      out.flush();
      if (r->command == kServiceInterrogate) status.report(r->currentStatus);
      if (r->command == kServiceStop || r->command == kServiceShutdown) break;
    }
    status.report({ServiceState::StopPending, 0, 0, 0});
    return {true, 7};
  }
};

TEST(WindowsServiceControl, DISABLED_ServiceSide) {
  RecordingHandler handler;
  auto ran = systemServiceControl().run(win::narrow(kService), handler);
  std::exit(ran ? 0 : 1);
}

// A service handle, closed with the object.
struct ScHandle {
  SC_HANDLE h;
  explicit ScHandle(SC_HANDLE handle) : h(handle) {}
  ~ScHandle() {
    if (h != nullptr) ::CloseServiceHandle(h);
  }
};

SERVICE_STATUS_PROCESS queryStatus(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS s{};
  DWORD needed = 0;
  ::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&s), sizeof(s),
                         &needed);
  return s;
}

bool waitForState(SC_HANDLE service, DWORD state) {
  for (int i = 0; i < 600; ++i) {
    if (queryStatus(service).dwCurrentState == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The dispatcher through the system's service control manager (wine's, here):
// the test installs this executable as a service whose side is the disabled
// test above, starts it, interrogates and stops it, and reads what it saw.
TEST(WindowsServiceControl, DispatcherUnderTheServiceManager) {
  EXPECT_EQ(*systemServiceControl().isService(), false);
  wintest::TempDir dir;
  const std::string record = dir.file("record.txt");

  ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_NE(manager.h, nullptr) << ::GetLastError();
  // One left by a run that failed half-way goes first.
  if (SC_HANDLE old = ::OpenServiceW(manager.h, kService, SERVICE_ALL_ACCESS)) {
    SERVICE_STATUS s;
    ::ControlService(old, SERVICE_CONTROL_STOP, &s);
    ::DeleteService(old);
    ::CloseServiceHandle(old);
  }
  const std::wstring binary = L"\"" + wintest::testExecutable() +
                              L"\" --gtest_also_run_disabled_tests "
                              L"--gtest_filter=WindowsServiceControl.DISABLED_ServiceSide";
  ScHandle service(::CreateServiceW(manager.h, kService, kService, SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                    SERVICE_ERROR_IGNORE, binary.c_str(), nullptr, nullptr, nullptr,
                                    nullptr, nullptr));
  ASSERT_NE(service.h, nullptr) << ::GetLastError();
  struct Removed {
    SC_HANDLE h;
    ~Removed() { ::DeleteService(h); }
  } removed{service.h};

  const std::wstring recordArg = win::wide(record);
  const wchar_t* startArgs[] = {recordArg.c_str()};
  ASSERT_TRUE(::StartServiceW(service.h, 1, startArgs)) << ::GetLastError();
  ASSERT_TRUE(waitForState(service.h, SERVICE_RUNNING));
  EXPECT_EQ(queryStatus(service.h).dwControlsAccepted,
            static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
  SERVICE_STATUS s{};
  EXPECT_TRUE(::ControlService(service.h, SERVICE_CONTROL_INTERROGATE, &s)) << ::GetLastError();
  ASSERT_TRUE(::ControlService(service.h, SERVICE_CONTROL_STOP, &s)) << ::GetLastError();
  ASSERT_TRUE(waitForState(service.h, SERVICE_STOPPED));
  const SERVICE_STATUS_PROCESS stopped = queryStatus(service.h);
  EXPECT_EQ(stopped.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(stopped.dwServiceSpecificExitCode, 7u);

  // The service process has ended (its record is complete) once the
  // manager lets its file go.
  std::string seen;
  for (int i = 0; i < 200; ++i) {
    seen = wintest::readFile(record);
    if (seen.find("request 1") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(seen,
            "args 2 PelagrinPlatformTest\n"
            "isService yes\n"
            "request 4 state 4\n"
            "request 1 state 4\n");
}

}  // namespace
}  // namespace platform
