/*
 * Gives Linux a Tokens whose three queries all fail with one error and whose close does nothing,
 * shared through one function-local instance.
 */
#include "platform/tokens.h"

namespace platform {

namespace {

base::Error unavailable() { return base::Error("not available on this platform"); }

class LinuxTokens final : public Tokens {
 public:
  base::Result<TokenHandle> queryUserToken(uint32_t) override { return unavailable(); }
  base::Result<std::string> userSid(TokenHandle) override { return unavailable(); }
  base::Result<winTokenStatistics> statistics(TokenHandle) override { return unavailable(); }
  // Nothing to release, since no query here ever yields a handle.
  void close(TokenHandle) override {}
};

}  // namespace

Tokens& systemTokens() {
  static LinuxTokens tokens;
  return tokens;
}

}  // namespace platform
