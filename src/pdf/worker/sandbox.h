// What the worker gives up before it reads a document.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace pdf::worker {

// Bounds the worker's address space to `cap` bytes, the number the agent
// handed it (its text readers' allowance included: workerMemoryCap in
// limits.h). Sanitizer builds reserve far more address space than they
// use, so there the limit is left off and the agent watches the worker's
// resident size against the same number instead. Also asks the kernel to
// pick this process first when memory runs out.
void limitMemory(uint64_t cap);

// True when this build bounds the address space (not a sanitizer build).
bool addressSpaceLimited();

// The system-call filter: what the PDF libraries, Tesseract and the worker
// need on descriptors they already hold, read-only opens (Tesseract reads
// its language data for every document), threads, memory and time. No
// sockets, no new processes, no file created, written, renamed or removed.
// A call outside the list fails with EPERM.
base::Result<void> enterSandbox();

}  // namespace pdf::worker
