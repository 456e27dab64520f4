/*
 * Provides the platform's Processes on Windows by passing each question to the matching query in
 * process_queries.
 */
#include "platform/processes.h"

#include "platform/windows/process_queries.h"

namespace platform {

namespace {

class WindowsProcesses final : public Processes {
 public:
  ProcessImage imagePath(uint32_t pid) override { return win::processImage(pid); }
  std::optional<std::string> packageFamily(uint32_t pid) override {
    return win::processPackageFamily(pid);
  }
  base::Result<std::string> commandLine(uint32_t pid) override {
    return win::processCommandLine(pid);
  }
};

}  // namespace

Processes& systemProcesses() {
  // Made once and never deleted, so it stays usable during static destruction.
  static auto* p = new WindowsProcesses;
  return *p;
}

}  // namespace platform
