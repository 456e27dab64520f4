// The command line of a 64-bit Windows process, read out of its memory.
//
// The basic information of the process (NtQueryInformationProcess, class 0)
// gives the address of its environment block; the block points to the
// process parameters, and their CommandLine is a counted UTF-16 string: its
// Length in bytes, then the address of its buffer. A pure function over the
// query's answer and a reader of the process's memory (ReadProcessMemory on
// Windows, a buffer in tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace platform {

// The answer of the basic information query: six pointer-sized fields.
struct ProcessBasicInformation {
  uint64_t ExitStatus = 0;
  uint64_t PebBaseAddress = 0;
  uint64_t AffinityMask = 0;
  uint64_t BasePriority = 0;
  uint64_t UniqueProcessId = 0;
  uint64_t InheritedFromUniqueProcessId = 0;
};
static_assert(sizeof(ProcessBasicInformation) == 48);

// Offsets in the 64-bit layout: the process parameters' address in the
// environment block; the command line's Length and buffer address in the
// process parameters.
inline constexpr uint64_t kPebProcessParameters = 0x20;
inline constexpr uint64_t kParametersCommandLineLength = 0x70;
inline constexpr uint64_t kParametersCommandLineBuffer = 0x78;

// `count` bytes of the process's memory at `address`, or why they cannot be
// read.
using ProcessMemoryReader =
    std::function<base::Result<std::string>(uint64_t address, size_t count)>;

// The command line of the process whose basic information query answered
// `status` and `info`, its memory read through `read`: the Length / 2
// UTF-16 units of its buffer, up to the first zero unit. Length 0 gives an
// empty line. Errors: "ntqip status=0x%x" (a status other than 0), "nil peb",
// "read ProcessParameters: %v", "read cmdline len: %v", "read cmdline buf
// ptr: %v", "read cmdline buf: %v", where a read that gives a null address
// has the cause "<nil>" and one that gives fewer bytes than asked "short
// read".
base::Result<std::string> commandLineFromPEB(uint32_t status, const ProcessBasicInformation& info,
                                             const ProcessMemoryReader& read);

}  // namespace platform
