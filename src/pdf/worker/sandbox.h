// The memory the worker may take (the system-call filter it enters then is
// platform/sandbox.h's).
#pragma once

#include <cstdint>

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

}  // namespace pdf::worker
