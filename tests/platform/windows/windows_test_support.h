// What the Windows platform tests share: a temporary folder of their own,
// and files written and read whole.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/windows/win32.h"

namespace wintest {

inline std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::filesystem::path pathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Removes the folder `path` and everything in it, as far as it can. In the
// form without the path length limit ("\\?\C:\..."), a test may make deep
// ones.
void removeAll(const std::wstring& path);

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> serial{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    path_ = base / ("pelagrin-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(++serial) + "-" + std::to_string(::GetTickCount64()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { removeAll(L"\\\\?\\" + path_.wstring()); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, and `name` in it, as Windows paths in UTF-8.
  std::string path() const { return utf8(path_); }
  std::string file(std::string_view name) const { return utf8(path_ / pathOf(name)); }

 private:
  std::filesystem::path path_;
};

// Whether the tests run under wine (whose ntdll says its version), for the
// few cases that wine cannot show.
inline bool underWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// This test executable started again as a child: it runs the one disabled
// test `test` (a "Suite.DISABLED_Name" whose body is the child's side) with
// `args` after it, with a console of its own and no window. Its exit code,
// or -1 when it could not be started or did not end within `waitMs`.
int runChildTest(const std::string& test, const std::wstring& args = L"", DWORD waitMs = 60000);

// This test executable started again, as runChildTest does, without waiting:
// the child ends with the object (killed when it still runs).
class TestChild {
 public:
  TestChild(const std::string& test, const std::wstring& args = L"");
  ~TestChild();
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD pid() const { return pid_; }
  HANDLE process() const { return process_; }
  // The command line it was started with.
  const std::wstring& commandLine() const { return commandLine_; }
  // Waits for its end; its exit code, or -1 when it did not end in time.
  int wait(DWORD waitMs = 60000);

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  std::wstring commandLine_;
};

// The full path of this test executable.
std::wstring testExecutable();

// The last argument of this process's command line (what a child test was
// given after its filter).
std::string lastArgument();

inline void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(pathOf(path), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(pathOf(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace wintest
