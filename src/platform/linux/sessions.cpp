#include "platform/sessions.h"

#include "platform/linux/process_wide.h"

namespace platform {

namespace {

class LinuxSessions final : public Sessions {
 public:
  base::Result<std::vector<SessionEntry>> list() override { return std::vector<SessionEntry>{}; }
  base::Result<std::string> query(uint32_t, uint32_t) override {
    return base::Error("not available on this platform");
  }
};

std::shared_ptr<Sessions> makeSessions() { return std::make_shared<LinuxSessions>(); }

detail::ProcessWide<Sessions>& current() {
  static detail::ProcessWide<Sessions> s(&makeSessions);
  return s;
}

}  // namespace

std::shared_ptr<Sessions> sessions() { return current().get(); }

std::shared_ptr<Sessions> setSessions(std::shared_ptr<Sessions> s) {
  return current().set(std::move(s));
}

}  // namespace platform
