#include "platform/windows/windows_test_support.h"

namespace wintest {

int runChildTest(const std::string& test, const std::wstring& args, DWORD waitMs) {
  wchar_t exe[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(exe, n) + L"\" --gtest_also_run_disabled_tests " +
                     L"--gtest_filter=" + std::wstring(test.begin(), test.end());
  if (!args.empty()) cmd += L" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi)) {
    return -1;
  }
  ::CloseHandle(pi.hThread);
  DWORD code = static_cast<DWORD>(-1);
  if (::WaitForSingleObject(pi.hProcess, waitMs) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(pi.hProcess, &code);
  } else {
    ::TerminateProcess(pi.hProcess, 1);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
  }
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

}  // namespace wintest
