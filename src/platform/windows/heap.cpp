#include "platform/heap.h"

#include <malloc.h>

#include "platform/windows/win32.h"

namespace platform {

void releaseFreedMemory() {
  // The C runtime's heap first (what malloc freed), then the process heap.
  ::_heapmin();
  ::HeapCompact(::GetProcessHeap(), 0);
}

}  // namespace platform
