// Process inspection: what the monitor asks about a process by its id, its
// image path, its package family and its command line.
//
// Each call opens the process, asks and closes it again, so every answer is
// about the process that holds the id at that moment; one that has ended, or
// that may not be opened, has no answers.
//
// On Windows the calls are OpenProcess with limited query information
// (0x1000) and QueryFullProcessImageNameW in Win32 form (asked again with a
// larger buffer when 260 units are too few); OpenProcess with 0x1000 and
// GetPackageFamilyName by its two-call protocol (windows_package_family.h);
// OpenProcess with query information and memory read (0x410),
// NtQueryInformationProcess and ReadProcessMemory, read as
// windows_process_memory.h says, with "open: %v" when the process cannot be
// opened. On Linux the image is /proc/PID/exe, no process has a package, and
// the command line is /proc/PID/cmdline's arguments joined into a command
// line that splits back into them (windows_command_line.h), cut to the
// 32,767 UTF-16 units that an environment block's counted string can hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace platform {

// The image of a process, or why it has none.
struct ProcessImage {
  enum class Status : uint8_t {
    Found,
    NotOpened,   // the process has ended or may not be opened
    Unreadable,  // it opened, but its image name cannot be read
  };
  Status status = Status::NotOpened;
  std::string path;  // the full path in Win32 form, when found
};

class Processes {
 public:
  virtual ~Processes() = default;
  virtual ProcessImage imagePath(uint32_t pid) = 0;
  // The package family name; nullopt when the process has no package or
  // the question cannot be answered.
  virtual std::optional<std::string> packageFamily(uint32_t pid) = 0;
  // The command line the process was started with, as its environment
  // block holds it.
  virtual base::Result<std::string> commandLine(uint32_t pid) = 0;
};

// This machine's.
Processes& systemProcesses();

}  // namespace platform
