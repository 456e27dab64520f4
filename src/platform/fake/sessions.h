// Sessions for tests: the list and each query's answer as the test sets
// them, with a failure switch for the list; every query is recorded.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sessions.h"

namespace platform::fake {

class FakeSessions : public Sessions {
 public:
  std::vector<SessionEntry> entries;
  std::optional<base::Error> listError;
  // (session id, info class) to the buffer or the error; missing pairs fail.
  std::map<std::pair<uint32_t, uint32_t>, base::Result<std::string>> answers;

  // A text answer as the system gives it: UTF-16LE with its NUL.
  void setText(uint32_t sessionId, uint32_t infoClass, const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text + u'\0') {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    answers.insert_or_assign({sessionId, infoClass}, base::Result<std::string>(bytes));
  }
  // A session-information answer with `logonTime` (and `size` bytes).
  void setLogonTime(uint32_t sessionId, int64_t logonTime, size_t size = sizeof(winWTSInfoW)) {
    winWTSInfoW info{};
    info.SessionId = sessionId;
    info.LogonTime = logonTime;
    std::string bytes(sizeof info, '\0');
    std::memcpy(bytes.data(), &info, sizeof info);
    bytes.resize(size);
    answers.insert_or_assign({sessionId, kSessionInfo}, base::Result<std::string>(bytes));
  }

  base::Result<std::vector<SessionEntry>> list() override {
    std::lock_guard l(mu_);
    ++lists_;
    if (listError) return *listError;
    return entries;
  }
  base::Result<std::string> query(uint32_t sessionId, uint32_t infoClass) override {
    std::lock_guard l(mu_);
    queries_.emplace_back(sessionId, infoClass);
    auto it = answers.find({sessionId, infoClass});
    if (it == answers.end()) return base::Error("The parameter is incorrect.");
    return it->second;
  }

  int lists() const {
    std::lock_guard l(mu_);
    return lists_;
  }
  std::vector<std::pair<uint32_t, uint32_t>> queries() const {
    std::lock_guard l(mu_);
    return queries_;
  }

 private:
  mutable std::mutex mu_;
  int lists_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> queries_;
};

}  // namespace platform::fake
