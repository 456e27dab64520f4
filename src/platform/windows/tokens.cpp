#include "platform/tokens.h"

#include "platform/windows/not_available.h"

namespace platform {

namespace {

class WindowsTokens final : public Tokens {
 public:
  base::Result<TokenHandle> queryUserToken(uint32_t) override {
    return win::notAvailableYet("session tokens");
  }
  base::Result<std::string> userSid(TokenHandle) override {
    return win::notAvailableYet("session tokens");
  }
  base::Result<winTokenStatistics> statistics(TokenHandle) override {
    return win::notAvailableYet("session tokens");
  }
  void close(TokenHandle) override {}
};

}  // namespace

Tokens& systemTokens() {
  static WindowsTokens tokens;
  return tokens;
}

}  // namespace platform
