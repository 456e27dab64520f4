// Process inspection: open a process by id, then ask for its full image
// name, its package family, its basic information and bytes of its memory.
//
// The operations keep the shape of the Windows calls that the monitor makes
// (OpenProcess, QueryFullProcessImageNameW, GetPackageFamilyName,
// NtQueryInformationProcess class 0, ReadProcessMemory): texts are UTF-16
// units, results are the system's codes. On Linux the image is
// /proc/PID/exe, no process has a package, and the memory holds a 64-bit
// process environment block laid out over /proc/PID/cmdline, its arguments
// joined into a command line that splits back into them
// (windows_command_line.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

// Access rights of open().
inline constexpr uint32_t kProcessQueryLimitedInformation = 0x1000;
inline constexpr uint32_t kProcessQueryInformationAndRead = 0x410;

// Results of packageFamilyName().
inline constexpr uint32_t kResultSuccess = 0;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kAppModelErrorNoPackage = 15700;
// An image-name failure carries kErrorInsufficientBuffer as its code when the
// buffer was too small.

// The answer of the basic information query: six pointer-sized fields.
struct ProcessBasicInformation {
  uint64_t ExitStatus = 0;
  uint64_t PebBaseAddress = 0;
  uint64_t AffinityMask = 0;
  uint64_t BasePriority = 0;
  uint64_t UniqueProcessId = 0;
  uint64_t InheritedFromUniqueProcessId = 0;
};

// An open process; closed when destroyed.
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  // The full image name in Win32 form into a buffer of `capacity` UTF-16
  // units. When the buffer is too small the error's code is
  // kErrorInsufficientBuffer and `needed`, when not 0, holds the units the
  // name needs with its terminator.
  virtual base::Result<std::u16string> fullImageName(uint32_t capacity, uint32_t& needed) = 0;
  // GetPackageFamilyName's two-call protocol: `length` in and out in UTF-16
  // units with the terminator; `buffer` is empty when `length` is 0 and gets
  // the family with its terminator otherwise. Returns the system's result.
  virtual uint32_t packageFamilyName(uint32_t& length, std::u16string& buffer) = 0;
  // The basic information (class 0); returns the status, 0 on success.
  virtual uint32_t basicInformation(ProcessBasicInformation& out) = 0;
  // Exactly `count` bytes at `address` of the process's memory.
  virtual base::Result<std::string> readMemory(uint64_t address, size_t count) = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Opens the process with `access`, not inheritable.
  virtual base::Result<std::unique_ptr<ProcessHandle>> open(uint32_t pid, uint32_t access) = 0;
};

// The process-wide one (this machine's unless replaced).
std::shared_ptr<Processes> processes();
// Replaces it (tests); nullptr restores the system's. Returns the previous.
std::shared_ptr<Processes> setProcesses(std::shared_ptr<Processes> p);

}  // namespace platform
