// The routing of created files to the credential-store decisions. Until it
// is built, it does nothing.
#include "monitor/monitor.h"

namespace monitor {

void infoStealerMonitor::classifyFileCreate(const std::string& fileName, uint32_t pid) {
  (void)fileName;
  (void)pid;
}

}  // namespace monitor
