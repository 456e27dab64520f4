// The process's heap as the system's allocator keeps it.
#pragma once

namespace platform {

// Gives the memory freed so far back to the system at once, where the
// allocator would otherwise keep most of it for later; nothing where the
// allocator has no such call.
void releaseFreedMemory();

}  // namespace platform
