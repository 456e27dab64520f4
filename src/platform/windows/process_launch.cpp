/*
 * Starts a process from a Launch. The standard and extra handles, with duplicates removed, go into
 * an attribute list that holds one handle-list entry, and the process is created suspended. If a
 * job is given, the process is put in it, and it is killed if that fails; otherwise it is resumed.
 * Helpers make inheritable copies of handles, the null device and a job that kills its processes
 * on close.
 */
#include "platform/windows/process_launch.h"

#include <algorithm>

#include "platform/windows/error_text.h"

namespace platform::win {

namespace {

// The attribute list of one start, deleted on every way out.
class AttributeList {
 public:
  explicit AttributeList(std::vector<HANDLE>& handles) {
    // The first call only reports the size the list needs for one attribute, so its failure is
    // expected and not checked.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buf_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      // A null list is how failure shows, and launchProcess turns it into the last system error.
      list_ = nullptr;
      return;
    }
    // The list keeps a pointer into `handles`, which must therefore outlive it; launchProcess
    // holds both in one scope.
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~AttributeList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> buf_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

base::Result<Started> launchProcess(const Launch& launch) {
  std::vector<HANDLE> handles;
  for (HANDLE h : {launch.input, launch.output, launch.error}) {
    if (h != nullptr) handles.push_back(h);
  }
  handles.insert(handles.end(), launch.handles.begin(), launch.handles.end());
  // A handle named twice (output and error alike) is listed once.
  std::sort(handles.begin(), handles.end());
  handles.erase(std::unique(handles.begin(), handles.end()), handles.end());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = launch.input;
  si.StartupInfo.hStdOutput = launch.output;
  si.StartupInfo.hStdError = launch.error;
  // Copied because lpReserved2 takes a writable pointer, and the copy lives until CreateProcessW
  // returns.
  std::vector<unsigned char> runtime = launch.runtimeDescriptors;
  if (!runtime.empty()) {
    si.StartupInfo.cbReserved2 = static_cast<WORD>(runtime.size());
    si.StartupInfo.lpReserved2 = runtime.data();
  }
  AttributeList attributes(handles);
  DWORD flags = launch.creationFlags | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  if (!handles.empty()) {
    // The list is checked only when it is used; with no handles it goes unused, so a failed build
    // does not matter.
    if (attributes.get() == nullptr) return bareError(::GetLastError());
    si.lpAttributeList = attributes.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  std::wstring commandLine = launch.commandLine;  // the call may write to it
  PROCESS_INFORMATION pi{};
  // Handles are inherited only when there is a list, so the child gets just the listed handles, or
  // none at all.
  if (!::CreateProcessW(launch.application.c_str(), commandLine.data(), nullptr, nullptr,
                        handles.empty() ? FALSE : TRUE, flags, nullptr, nullptr, &si.StartupInfo,
                        &pi)) {
    return bareError(::GetLastError());
  }
  UniqueHandle process(pi.hProcess);
  UniqueHandle thread(pi.hThread);
  // The error is read before the cleanup calls, which may overwrite it; the child, which has not
  // run yet, is ended and waited for so that it is gone when the error returns.
  if (launch.job != nullptr && !::AssignProcessToJobObject(launch.job, process.get())) {
    const DWORD err = ::GetLastError();
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    return bareError(err);
  }
  ::ResumeThread(thread.get());
  // The thread handle closes here, and the caller owns the process handle.
  return Started{std::move(process), pi.dwProcessId};
}

// The copy has the same access in this process and differs only in being inheritable; the caller
// owns it.
base::Result<UniqueHandle> inheritableCopy(HANDLE h) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return bareError(::GetLastError());
  }
  return UniqueHandle(copy);
}

base::Result<UniqueHandle> nullDevice(bool forWriting) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE h = ::CreateFileW(L"NUL", forWriting ? GENERIC_WRITE : GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return bareError(::GetLastError());
  return UniqueHandle(h);
}

base::Result<UniqueHandle> killOnCloseJob() {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return bareError(::GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Only kill-on-close is set, with no memory or process limits.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits))) {
    return bareError(::GetLastError());
  }
  return job;
}

}  // namespace platform::win
