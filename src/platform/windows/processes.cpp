#include "platform/processes.h"

#include "platform/windows/not_available.h"

namespace platform {

namespace {

class WindowsProcesses final : public Processes {
 public:
  ProcessImage imagePath(uint32_t) override { return {}; }
  std::optional<std::string> packageFamily(uint32_t) override { return std::nullopt; }
  base::Result<std::string> commandLine(uint32_t) override {
    return win::notAvailableYet("process command lines");
  }
};

}  // namespace

Processes& systemProcesses() {
  static auto* p = new WindowsProcesses;
  return *p;
}

}  // namespace platform
