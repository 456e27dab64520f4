/*
 * Answers questions about another process by its id. Each query opens the process with only the
 * rights it needs, makes its system calls, and lets the handle close on return. Two functions are
 * found by name in system libraries; when one is absent, the query that needs it gives a
 * not-implemented status or no answer. Reading the package family and walking the environment
 * block are left to shared code, which is given lambdas that wrap the raw calls.
 */
#include "platform/windows/process_queries.h"

#include <vector>

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/system_library.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows_package_family.h"
#include "platform/windows_process_memory.h"

namespace platform::win {

namespace {

// The access rights the questions need: limited query information (0x1000);
// query information and memory read (0x410).
constexpr DWORD kLimitedQuery = PROCESS_QUERY_LIMITED_INFORMATION;
constexpr DWORD kQueryAndRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
static_assert(kLimitedQuery == 0x1000 && kQueryAndRead == 0x410);

// If it is absent, queryBasicInformation reports not implemented.
const SystemFunction<decltype(::NtQueryInformationProcess)> ntQueryInformationProcess(
    L"ntdll.dll", "NtQueryInformationProcess");
// Its type is written out here; if it is absent, processPackageFamily gives no answer.
const SystemFunction<LONG WINAPI(HANDLE, UINT32*, PWSTR)> getPackageFamilyName(
    L"kernel32.dll", "GetPackageFamilyName");

// The handle is not inheritable. A failed open gives an empty handle, and the callers test it
// while GetLastError still holds the cause.
UniqueHandle openProcess(uint32_t pid, DWORD access) {
  return UniqueHandle(::OpenProcess(access, FALSE, pid));
}

// The basic information query (class 0) into our mirror of its answer.
uint32_t queryBasicInformation(HANDLE process, ProcessBasicInformation& info) {
  if (!ntQueryInformationProcess) return 0xC0000002;  // STATUS_NOT_IMPLEMENTED
  ULONG got = 0;
  static_assert(sizeof(PROCESS_BASIC_INFORMATION) == sizeof(ProcessBasicInformation));
  // The mirror goes where the system's record is expected, and the static_assert above keeps their
  // sizes equal. The status comes back as its bits, with zero meaning success.
  return static_cast<uint32_t>(
      ntQueryInformationProcess(process, ::ProcessBasicInformation, &info, sizeof(info), &got));
}

}  // namespace

ProcessImage processImage(uint32_t pid) {
  UniqueHandle process = openProcess(pid, kLimitedQuery);
  // A process that cannot be opened gives the default-built result, not Unreadable.
  if (!process) return {};
  // Starts at 260 units and grows fourfold, to 1040, 4160, 16640 and then 66560; once the buffer
  // is at least 32768 units, a further shortfall gives Unreadable.
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD size = static_cast<DWORD>(buf.size());
    if (::QueryFullProcessImageNameW(process.get(), 0, buf.data(), &size)) {
      // On success, size counts the units written without the NUL, so the view holds exactly the
      // path.
      return {ProcessImage::Status::Found, narrow(std::wstring_view(buf.data(), size))};
    }
    // Too few units: asked again with more, up to what a path can be.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || buf.size() >= 32768) {
      return {ProcessImage::Status::Unreadable, ""};
    }
    buf.resize(buf.size() * 4);
  }
}

std::optional<std::string> processPackageFamily(uint32_t pid) {
  if (!getPackageFamilyName) return std::nullopt;
  UniqueHandle process = openProcess(pid, kLimitedQuery);
  if (!process) return std::nullopt;
  // One call per use: length goes in as the room in buffer and comes back as what the call wrote
  // or wanted, and the raw LONG is passed on as a uint32_t for packageFamilyFromCalls to judge.
  return packageFamilyFromCalls([&](uint32_t& length, char16_t* buffer) {
    UINT32 n = length;
    const LONG rc = getPackageFamilyName(process.get(), &n, reinterpret_cast<PWSTR>(buffer));
    length = n;
    return static_cast<uint32_t>(rc);
  });
}

base::Result<std::string> processCommandLine(uint32_t pid) {
  UniqueHandle process = openProcess(pid, kQueryAndRead);
  // GetLastError is read at once, before another call can change it.
  if (!process) return base::errorf("open: %v", bareError(::GetLastError()));
  ProcessBasicInformation info;
  // The status goes on unchecked, and commandLineFromPEB decides what a failed query means.
  const uint32_t status = queryBasicInformation(process.get(), info);
  return commandLineFromPEB(
      status, info, [&](uint64_t address, size_t count) -> base::Result<std::string> {
        std::string bytes(count, '\0');
        SIZE_T got = 0;
        if (!::ReadProcessMemory(process.get(), reinterpret_cast<const void*>(address),
                                 bytes.data(), count, &got)) {
          return bareError(::GetLastError());
        }
        // Trimmed to the byte count the call reports as read.
        bytes.resize(got);
        return bytes;
      });
}

base::Result<uint32_t> parentProcessId(uint32_t pid) {
  UniqueHandle opened;
  // For this process the pseudo-handle is enough, so nothing is opened or closed.
  HANDLE process = ::GetCurrentProcess();
  if (pid != ::GetCurrentProcessId()) {
    opened = openProcess(pid, kLimitedQuery);
    if (!opened) return lastError("OpenProcess");
    process = opened.get();
  }
  ProcessBasicInformation info;
  if (const uint32_t status = queryBasicInformation(process, info); status != 0) {
    return base::Error(base::format("NtQueryInformationProcess: %s", statusText(status)));
  }
  // The field is pointer-sized, and process ids are DWORDs, so it is cut to 32 bits.
  return static_cast<uint32_t>(info.InheritedFromUniqueProcessId);
}

}  // namespace platform::win
