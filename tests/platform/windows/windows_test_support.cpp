/*
 * Starts this test executable again as a child running one disabled test, waits for its exit code
 * or kills it, and removes temporary folders with everything in them. TestChild builds the quoted
 * command line, keeps the process handle and closes the thread handle; its destructor kills the
 * child and waits for it before closing, so a started child does not outlive its object.
 */
#include "platform/windows/windows_test_support.h"

#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows_command_line.h"

namespace wintest {

// Depth first: RemoveDirectoryW fails on a folder that is not empty, so files and subfolders go
// before it; any failure is ignored.
void removeAll(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // Without this skip, recursing into "." or ".." would never end.
      if (name == L"." || name == L"..") continue;
      const std::wstring inner = path + L"\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        removeAll(inner);
      } else {
        ::DeleteFileW(inner.c_str());
      }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(path.c_str());
}

std::wstring testExecutable() {
  wchar_t exe[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return std::wstring(exe, n);
}

std::string lastArgument() {
  const std::vector<std::string> args =
      platform::splitCommandLine(platform::win::narrow(::GetCommandLineW()));
  return args.empty() ? std::string() : args.back();
}

TestChild::TestChild(const std::string& test, const std::wstring& args) {
  // The test name is widened byte by byte, which keeps an ASCII name as it is.
  commandLine_ = L"\"" + testExecutable() + L"\" --gtest_also_run_disabled_tests " +
                 L"--gtest_filter=" + std::wstring(test.begin(), test.end());
  if (!args.empty()) commandLine_ += L" " + args;
  // CreateProcessW may write into its command-line buffer, so it gets a copy and commandLine_
  // stays as built.
  std::wstring cmd = commandLine_;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi)) {
    return;
  }
  ::CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
}

TestChild::~TestChild() {
  if (process_ == nullptr) return;
  ::TerminateProcess(process_, 1);
  ::WaitForSingleObject(process_, INFINITE);
  ::CloseHandle(process_);
}

int TestChild::wait(DWORD waitMs) {
  // -1 both when the child never started and when waitMs passed; in the latter case it keeps
  // running until the destructor kills it.
  if (process_ == nullptr || ::WaitForSingleObject(process_, waitMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

int runChildTest(const std::string& test, const std::wstring& args, DWORD waitMs) {
  // When this returns, the child's destructor kills one that has not ended.
  TestChild child(test, args);
  return child.wait(waitMs);
}

}  // namespace wintest
