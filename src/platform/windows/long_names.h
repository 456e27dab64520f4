// The long form of the file names that the kernel's file events carry as
// the reader opened them: a stealer may open "...\USERDA~1\Default\LOGIND~1"
// (the short names most system volumes make) where the store's matchers
// look for "User Data\Default\Login Data".
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::win {

// A drive and the kernel device it stands for.
struct DriveDevice {
  std::string drive;   // "C:"
  std::string device;  // "\Device\HarddiskVolume3"
};

// The system's long name of a Win32 path; none when it cannot be read.
using LongPathCall = std::function<std::optional<std::string>(const std::string& win32Path)>;

// The long form of a kernel file name whose components hold a "~"
// ("\Device\HarddiskVolume3\Users\BOB~1\..."): the path on the drive of the
// device that begins it (the longest device of `drives` that does, followed
// by a separator, in any case), through `longPath`, written back on the
// device. When the whole path has no long form (the file has gone), the
// longest leading part that has one is replaced and the rest kept. A name
// without "~", on no device of `drives`, or with no long form is returned
// as is.
std::string longKernelFileName(std::string_view name, std::span<const DriveDevice> drives,
                               const LongPathCall& longPath);

// This machine's drives (GetLogicalDriveStrings) with their devices
// (QueryDosDevice's first target); a drive without one is left out.
std::vector<DriveDevice> systemDriveDevices();
// GetLongPathName of `win32Path`.
std::optional<std::string> systemLongPath(const std::string& win32Path);
// longKernelFileName through the two above; they are asked only for a name
// with a "~".
std::string systemLongKernelFileName(std::string_view name);

}  // namespace platform::win
