#include "platform/sessions.h"

#include "platform/windows/not_available.h"

namespace platform {

namespace {

class WindowsSessions final : public Sessions {
 public:
  base::Result<std::vector<SessionEntry>> list() override {
    return win::notAvailableYet("sessions");
  }
  base::Result<std::string> query(uint32_t, uint32_t) override {
    return win::notAvailableYet("sessions");
  }
};

}  // namespace

Sessions& systemSessions() {
  static WindowsSessions sessions;
  return sessions;
}

}  // namespace platform
