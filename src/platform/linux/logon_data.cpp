/*
 * Logon-session data is not offered on this platform, and every session query fails with an error.
 */
#include "platform/logon_data.h"

namespace platform {

namespace {

class LinuxLogonData final : public LogonData {
 public:
  base::Result<std::optional<LogonSessionTexts>> session(winLUID) override {
    return base::Error("not available on this platform");
  }
};

}  // namespace

LogonData& systemLogonData() {
  static LinuxLogonData data;
  return data;
}

}  // namespace platform
