// What the system tells of a process by its id; each query opens the
// process, asks and closes it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/processes.h"

namespace platform::win {

// The full path of its image in Win32 form (OpenProcess with limited query
// information, QueryFullProcessImageNameW).
ProcessImage processImage(uint32_t pid);
// Its package family (GetPackageFamilyName's two calls).
std::optional<std::string> processPackageFamily(uint32_t pid);
// Its command line from its environment block (OpenProcess with query
// information and memory read, NtQueryInformationProcess, ReadProcessMemory).
base::Result<std::string> processCommandLine(uint32_t pid);
// The id of the process that started it, as its basic information says.
base::Result<uint32_t> parentProcessId(uint32_t pid);

}  // namespace platform::win
