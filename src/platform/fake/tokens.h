// Tokens for tests: one handle per session as the test sets it, the SID and
// statistics of each handle, failure switches; opens and closes recorded.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tokens.h"

namespace platform::fake {

class FakeTokens : public Tokens {
 public:
  // Session id to its token (missing: the query fails).
  std::map<uint32_t, TokenHandle> sessionTokens;
  std::map<TokenHandle, base::Result<std::string>> sids;
  std::map<TokenHandle, base::Result<winTokenStatistics>> stats;
  std::optional<base::Error> queryError;

  // A token statistics answer naming the logon session `id`.
  static winTokenStatistics withLogonSession(winLUID id) {
    winTokenStatistics s{};
    s.AuthenticationId = id;
    return s;
  }

  base::Result<TokenHandle> queryUserToken(uint32_t sessionId) override {
    std::lock_guard l(mu_);
    if (queryError) return *queryError;
    auto it = sessionTokens.find(sessionId);
    if (it == sessionTokens.end()) return base::Error("A specified logon session does not exist.");
    opened_.push_back(it->second);
    return it->second;
  }
  base::Result<std::string> userSid(TokenHandle token) override {
    std::lock_guard l(mu_);
    auto it = sids.find(token);
    if (it == sids.end())
      return base::Error("GetTokenInformation(TokenUser) failed: The handle is invalid.");
    return it->second;
  }
  base::Result<winTokenStatistics> statistics(TokenHandle token) override {
    std::lock_guard l(mu_);
    auto it = stats.find(token);
    if (it == stats.end()) return base::Error("The handle is invalid.");
    return it->second;
  }
  void close(TokenHandle token) override {
    std::lock_guard l(mu_);
    closed_.push_back(token);
  }

  std::vector<TokenHandle> opened() const {
    std::lock_guard l(mu_);
    return opened_;
  }
  std::vector<TokenHandle> closed() const {
    std::lock_guard l(mu_);
    return closed_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<TokenHandle> opened_;
  std::vector<TokenHandle> closed_;
};

}  // namespace platform::fake
