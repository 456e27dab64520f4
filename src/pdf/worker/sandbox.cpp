/*
 * Caps a worker's memory. The address-space limit is skipped under the address or thread
 * sanitizer, and the worker is still marked as the preferred out-of-memory victim.
 */
#include "pdf/worker/sandbox.h"

#include "platform/sandbox.h"

namespace pdf::worker {

bool addressSpaceLimited() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#else
  return true;
#endif
}

void limitMemory(uint64_t cap) {
  if (addressSpaceLimited()) {
    platform::limitAddressSpace(cap);
  }
  platform::preferAsOutOfMemoryVictim();
}

}  // namespace pdf::worker
