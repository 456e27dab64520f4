/*
 * Turns kernel file names with short "~" components back into long names. longKernelFileName maps
 * the name's device prefix to a drive, asks the LongPathCall for the long form of that Win32 path,
 * and writes the answer back behind the device prefix. The system versions supply the drive table
 * from GetLogicalDriveStringsW and QueryDosDeviceW and the long path from GetLongPathNameW;
 * longKernelFileName itself makes no system call.
 */
#include "platform/windows/long_names.h"

#include <cwchar>
#include <iterator>

#include "base/strings.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

namespace platform::win {

std::string longKernelFileName(std::string_view name, std::span<const DriveDevice> drives,
                               const LongPathCall& longPath) {
  if (name.find('~') == std::string_view::npos) return std::string(name);
  // The device that begins the name, the longest that does, followed by a
  // separator.
  const DriveDevice* on = nullptr;
  for (const DriveDevice& d : drives) {
    // A device matches only when a separator follows it, so "\Device\HarddiskVolume1" does not
    // match "\Device\HarddiskVolume10\x".
    if (d.device.empty() || name.size() <= d.device.size() || name[d.device.size()] != '\\') {
      continue;
    }
    if (!base::equalFold(name.substr(0, d.device.size()), d.device)) continue;
    if (on == nullptr || d.device.size() > on->device.size()) on = &d;
  }
  if (on == nullptr) return std::string(name);
  const std::string_view rest = name.substr(on->device.size());  // "\Users\..."
  // The longest leading part with a long form, from the whole path back to
  // the component that holds the first "~".
  const size_t tilde = rest.find('~');
  size_t end = rest.size();
  // With rest "\Users\BOB~1\gone.txt" (tilde at 10, end 21): the whole path has no long form, so
  // end drops to 12; "C:\Users\BOB~1" yields "C:\Users\Bob", giving device + "\Users\Bob" +
  // "\gone.txt". The loop stops once end reaches the component with the tilde.
  while (end > tilde) {
    const std::string part = on->drive + std::string(rest.substr(0, end));
    if (std::optional<std::string> full = longPath(part)) {
      const size_t drive = on->drive.size();
      // An answer on another drive cannot be written back on this device, so the name is kept.
      if (full->size() < drive ||
          !base::equalFold(std::string_view(*full).substr(0, drive), on->drive)) {
        break;
      }
      return std::string(name.substr(0, on->device.size())) + full->substr(drive) +
             std::string(rest.substr(end));
    }
    const size_t sep = rest.rfind('\\', end - 1);
    if (sep == std::string_view::npos || sep == 0) break;
    end = sep;
  }
  return std::string(name);
}

std::vector<DriveDevice> systemDriveDevices() {
  std::vector<DriveDevice> out;
  wchar_t drives[512];
  const DWORD n = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(drives)), drives);
  // A result at or above the buffer size is the size needed, so no drives are returned then.
  if (n == 0 || n >= std::size(drives)) return out;
  // "C:\", NUL, "D:\", NUL, ..., NUL.
  for (const wchar_t* d = drives; *d != L'\0'; d += std::wcslen(d) + 1) {
    std::wstring drive(d);
    if (!drive.empty() && drive.back() == L'\\') drive.pop_back();
    wchar_t target[1024];
    if (::QueryDosDeviceW(drive.c_str(), target, static_cast<DWORD>(std::size(target))) == 0) {
      continue;
    }
    out.push_back({narrow(drive), narrow(target)});
  }
  return out;
}

std::optional<std::string> systemLongPath(const std::string& win32Path) {
  std::wstring path = wide(win32Path);
  // Beyond MAX_PATH only in the form that lifts the limit.
  const bool extended = path.size() >= MAX_PATH;
  // Paths of MAX_PATH characters or more get the "\\?\" prefix, removed from the answer again so
  // callers get the form they passed.
  if (extended) path.insert(0, L"\\\\?\\");
  std::wstring buffer(MAX_PATH, L'\0');
  // A too-small buffer makes n the size needed with the terminator; the buffer grows to it and
  // retries, at most four times.
  for (int tries = 0; tries < 4; ++tries) {
    const DWORD n =
        ::GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      if (extended && buffer.starts_with(L"\\\\?\\")) buffer.erase(0, 4);
      return narrow(buffer);
    }
    buffer.assign(n, L'\0');
  }
  return std::nullopt;
}

std::string systemLongKernelFileName(std::string_view name) {
  // Checked first so names without "~" cause no system calls.
  if (name.find('~') == std::string_view::npos) return std::string(name);
  const std::vector<DriveDevice> drives = systemDriveDevices();
  return longKernelFileName(name, drives, systemLongPath);
}

}  // namespace platform::win
