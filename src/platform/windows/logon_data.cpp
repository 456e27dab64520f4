#include "platform/logon_data.h"

#include "platform/windows/not_available.h"

namespace platform {

namespace {

class WindowsLogonData final : public LogonData {
 public:
  base::Result<std::optional<LogonSessionTexts>> session(winLUID) override {
    return win::notAvailableYet("logon session data");
  }
};

}  // namespace

LogonData& systemLogonData() {
  static WindowsLogonData data;
  return data;
}

}  // namespace platform
