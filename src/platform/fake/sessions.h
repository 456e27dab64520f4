// Sessions for tests: the list, each session's texts and logon time as the
// test sets them, with a failure switch for the list.
#pragma once

#include <map>
#include <optional>
#include <utility>

#include "platform/sessions.h"

namespace platform::fake {

class FakeSessions : public Sessions {
 public:
  std::vector<SessionEntry> entries;
  std::optional<base::Error> listError;
  // (session id, info class) to the answer; missing pairs fail.
  std::map<std::pair<uint32_t, uint32_t>, base::Result<std::string>> strings;
  std::map<uint32_t, base::Time> logonTimes;

  base::Result<std::vector<SessionEntry>> list() override {
    if (listError) return *listError;
    return entries;
  }
  base::Result<std::string> queryString(uint32_t sessionId, uint32_t infoClass) override {
    auto it = strings.find({sessionId, infoClass});
    if (it == strings.end()) return base::Error("the session query failed");
    return it->second;
  }
  base::Time logonTime(uint32_t sessionId) override {
    auto it = logonTimes.find(sessionId);
    return it == logonTimes.end() ? base::Time{} : it->second;
  }
};

}  // namespace platform::fake
