// Logon-session data for tests: the answer of each logon session as the
// test sets it (missing ones fail with a status); queries recorded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/logon_data.h"
#include "platform/windows_errors.h"

namespace platform::fake {

class FakeLogonData : public LogonData {
 public:
  // (HighPart, LowPart) to the answer.
  std::map<std::pair<int32_t, uint32_t>, base::Result<std::optional<LogonSessionTexts>>> answers;

  base::Result<std::optional<LogonSessionTexts>> session(winLUID id) override {
    std::lock_guard l(mu_);
    queried_.push_back(id);
    auto it = answers.find({id.HighPart, id.LowPart});
    if (it == answers.end()) {
      return ntStatusError(
          "A specified logon session does not exist. It may already have been terminated.",
          0xC000005Fu);
    }
    return it->second;
  }

  std::vector<winLUID> queried() const {
    std::lock_guard l(mu_);
    return queried_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<winLUID> queried_;
};

}  // namespace platform::fake
