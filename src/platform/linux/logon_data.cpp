#include "platform/logon_data.h"

#include "platform/linux/process_wide.h"

namespace platform {

namespace {

class LinuxLogonData final : public LogonData {
 public:
  base::Result<std::optional<LogonSessionTexts>> session(winLUID) override {
    return base::Error("not available on this platform");
  }
};

std::shared_ptr<LogonData> makeLogonData() { return std::make_shared<LinuxLogonData>(); }

detail::ProcessWide<LogonData>& current() {
  static detail::ProcessWide<LogonData> d(&makeLogonData);
  return d;
}

}  // namespace

std::shared_ptr<LogonData> logonData() { return current().get(); }

std::shared_ptr<LogonData> setLogonData(std::shared_ptr<LogonData> d) {
  return current().set(std::move(d));
}

}  // namespace platform
