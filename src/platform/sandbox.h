// A process that reads what it cannot trust (the PDF worker, as a browser's
// renderer) gives up what it does not need before it reads a byte: the
// system calls it may make, the memory it may take, a life past its
// parent's. When it crashes by a signal all the same, it says so itself, on
// a descriptor its parent reads, before it ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"

namespace platform {

// Has this process killed (SIGKILL) when its parent ends; false when its
// parent is not `parentPid` any more (it has ended already).
bool endWithParent(int64_t parentPid);

// The signals of a child whose parent manages it: a write to a socket or a
// pipe whose reader has gone fails instead of ending the process, the
// console's interrupt is left to the parent (which ends its children
// itself), and the terminate signal ends it.
void takeParentManagedSignals();

// Bounds this process's address space to `bytes`: an allocation past it
// fails. A failure to set the bound leaves the process as it was.
void limitAddressSpace(uint64_t bytes);

// Asks the system to pick this process first when memory runs out.
void preferAsOutOfMemoryVictim();

// The system-call filter, for this process and every thread it starts from
// now on: what the PDF libraries, Tesseract and the worker need on
// descriptors they already hold, read-only opens (Tesseract reads its
// language data for every document), threads, memory and time. No sockets,
// no new processes, no file created, written, renamed or removed, no signal
// to another process, of the terminal only its settings. A call outside the
// list fails with EPERM. Errors: "seccomp_init failed", "seccomp filter:
// CAUSE".
base::Result<void> enterSandbox();

// The report of a crash by a signal, made on the crashing thread inside the
// signal handler: it may only do what is safe there (writeAllSignalSafe, no
// lock, no allocation), or accept that what it does past that may hang, in
// which case its reader has to end the process.
using FatalSignalReport = void (*)(int signal);

// Installs `report` for the crash signals (a segmentation or bus fault, an
// arithmetic fault, an illegal instruction, abort, a refused system call, a
// trap), with an alternate stack for the calling thread so that a stack
// overflow on it is reported too. The first thread to crash reports; a
// second one waits for the end. After the report the process ends by the
// same signal, as it would have without the handler.
void reportFatalSignals(FatalSignalReport report);

// Writes all of `bytes` to `fd` without allocating or locking, so that a
// signal handler may call it; gives up silently when the write fails.
void writeAllSignalSafe(int fd, const char* bytes, size_t n);

}  // namespace platform
