#include "platform/sandbox.h"

#include "platform/windows/not_available.h"

namespace platform {

bool endWithParent(int64_t) { return true; }
void takeParentManagedSignals() {}
void limitAddressSpace(uint64_t) {}
void preferAsOutOfMemoryVictim() {}
base::Result<void> enterSandbox() { return win::notAvailableYet("the sandbox"); }
void reportFatalSignals(FatalSignalReport) {}
void writeAllSignalSafe(int, const char*, size_t) {}

}  // namespace platform
