#include "platform/system_commands.h"

#include "base/format.h"

namespace platform {

namespace {

class FolderCommands final : public SystemCommands {
 public:
  FolderCommands(std::string folder, const base::Clock& clock)
      : folder_(std::move(folder)), clock_(clock) {}

  base::Result<std::string> output(std::string_view name, const std::vector<std::string>&,
                                   base::Duration) override {
    return base::Error(base::format("exec: %q: cannot be started: %s", name, "not available yet"),
                       base::Code::kCommandNotStarted);
  }

 private:
  const std::string folder_;
  [[maybe_unused]] const base::Clock& clock_;
};

}  // namespace

std::shared_ptr<SystemCommands> newFolderCommands(std::string folder, const base::Clock& clock) {
  return std::make_shared<FolderCommands>(std::move(folder), clock);
}

SystemCommands& systemCommands() {
  static const std::shared_ptr<SystemCommands> commands =
      newFolderCommands({}, base::systemClock());
  return *commands;
}

}  // namespace platform
