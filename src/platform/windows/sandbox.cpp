// What a child gives up, on Windows. The end with the parent is a thread
// that waits on the parent's handle; the address space's bound a job's
// limit on the memory this process commits; the crash report an unhandled
// exception filter (and abort's signal), the exceptions read as the Linux
// signals of the same faults. The system-call filter's part on Windows (a
// job and a restricted token or an app container) is not built yet, and the
// system has no choice of a victim when memory runs out to ask for.
#include "platform/sandbox.h"

#include <atomic>
#include <csignal>

#include "platform/windows/descriptors.h"
#include "platform/windows/exception_signals.h"
#include "platform/windows/not_available.h"
#include "platform/windows/process_queries.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

DWORD WINAPI waitForParent(void* parent) {
  ::WaitForSingleObject(parent, INFINITE);
  ::TerminateProcess(::GetCurrentProcess(), win::kKilledExitCode);
  return 0;
}

// By their Linux numbers (the C runtime's SIGABRT is another number); an
// exception that stands for no signal is reported as a segmentation fault.
constexpr int kSigAbrt = 6, kSigSegv = 11;

FatalSignalReport gReport = nullptr;
std::atomic<bool> gReporting{false};

// The first crashing thread reports; any other waits for the end.
void reportOnce(int signal) {
  if (gReporting.exchange(true)) {
    for (;;) ::Sleep(INFINITE);
  }
  if (gReport != nullptr) gReport(signal);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  const int signal = win::signalOfException(info->ExceptionRecord->ExceptionCode);
  reportOnce(signal != 0 ? signal : kSigSegv);
  // The process ends by the exception, as it would have without the filter.
  return EXCEPTION_CONTINUE_SEARCH;
}

void onAbort(int) {
  reportOnce(kSigAbrt);
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

}  // namespace

bool endWithParent(int64_t parentPid) {
  if (parentPid <= 0 || parentPid > UINT32_MAX) return false;
  const auto pid = static_cast<DWORD>(parentPid);
  win::UniqueHandle parent(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!parent) return false;
  // The id may name a later process once the parent has gone: it must
  // still be the one that started this process, and still running.
  base::Result<uint32_t> mine = win::parentProcessId(::GetCurrentProcessId());
  if (!mine || *mine != pid || ::WaitForSingleObject(parent.get(), 0) != WAIT_TIMEOUT) {
    return false;
  }
  HANDLE thread = ::CreateThread(nullptr, 64 * 1024, waitForParent, parent.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  ::CloseHandle(thread);
  (void)parent.release();  // the waiting thread's for the life of the process
  return true;
}

void takeParentManagedSignals() {
  // A write to a pipe whose reader has gone fails on Windows anyway; the
  // console's interrupt is ignored (the parent ends its children itself).
  ::SetConsoleCtrlHandler(nullptr, TRUE);
}

void limitAddressSpace(uint64_t bytes) {
  win::UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = static_cast<SIZE_T>(bytes);
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return;
  }
  // The job stays as long as the process is in it.
  if (::AssignProcessToJobObject(job.get(), ::GetCurrentProcess())) (void)job.release();
}

void preferAsOutOfMemoryVictim() {}

base::Result<void> enterSandbox() { return win::notAvailableYet("the sandbox"); }

void reportFatalSignals(FatalSignalReport report) {
  gReport = report;
  // The report is the crash's only sign: no error box, no debugger.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // Room on this thread's stack for the report after an overflow.
  ULONG guarantee = 64 * 1024;
  ::SetThreadStackGuarantee(&guarantee);
  ::SetUnhandledExceptionFilter(onUnhandledException);
  std::signal(SIGABRT, onAbort);
}

void writeAllSignalSafe(int fd, const char* bytes, size_t n) {
  const HANDLE h = win::handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return;
  while (n > 0) {
    DWORD wrote = 0;
    const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    if (!::WriteFile(h, bytes, chunk, &wrote, nullptr) || wrote == 0) return;
    bytes += wrote;
    n -= wrote;
  }
}

}  // namespace platform
