// The routing of created files to the credential-store decisions and the
// handling of process starts. Until they are built, both do nothing.
#include "monitor/monitor.h"

namespace monitor {

void infoStealerMonitor::classifyFileCreate(const std::string& fileName, uint32_t pid) {
  (void)fileName;
  (void)pid;
}

void infoStealerMonitor::handleProcessStart(const platform::TraceEvent& event) { (void)event; }

}  // namespace monitor
