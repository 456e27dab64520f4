/*
 * Session listing on this platform always returns an empty list, and every query for a session
 * fails with an error.
 */
#include "platform/sessions.h"

namespace platform {

namespace {

class LinuxSessions final : public Sessions {
 public:
  base::Result<std::vector<SessionEntry>> list() override { return std::vector<SessionEntry>{}; }
  base::Result<std::string> query(uint32_t, uint32_t) override {
    return base::Error("not available on this platform");
  }
};

}  // namespace

Sessions& systemSessions() {
  static LinuxSessions sessions;
  return sessions;
}

}  // namespace platform
