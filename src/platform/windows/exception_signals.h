// The exceptions that end a process, read as the Linux signals of the same
// faults (by their Linux numbers), so that a child's end and a crash report
// say on Windows what they say on Linux.
#pragma once

#include <cstdint>

namespace platform::win {

// The signal an exception code (or the exit code of a process that it
// ended) stands for: 11 for an access violation, a stack overflow or a
// failed page-in, 4 for an illegal or privileged instruction, 8 for an
// arithmetic fault, 6 for a fast fail (abort's way out), 5 for a
// breakpoint; 0 for any other code.
int signalOfException(uint32_t code);

// The exit code of a process ended outright (TerminateProcess), by this
// process or with its parent: read as SIGKILL.
inline constexpr uint32_t kKilledExitCode = 0x10009;

}  // namespace platform::win
