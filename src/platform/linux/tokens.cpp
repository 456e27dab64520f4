#include "platform/tokens.h"

#include "platform/linux/process_wide.h"

namespace platform {

namespace {

base::Error unavailable() { return base::Error("not available on this platform"); }

class LinuxTokens final : public Tokens {
 public:
  base::Result<TokenHandle> queryUserToken(uint32_t) override { return unavailable(); }
  base::Result<std::string> userSid(TokenHandle) override { return unavailable(); }
  base::Result<winTokenStatistics> statistics(TokenHandle) override { return unavailable(); }
  void close(TokenHandle) override {}
};

std::shared_ptr<Tokens> makeTokens() { return std::make_shared<LinuxTokens>(); }

detail::ProcessWide<Tokens>& current() {
  static detail::ProcessWide<Tokens> t(&makeTokens);
  return t;
}

}  // namespace

std::shared_ptr<Tokens> tokens() { return current().get(); }

std::shared_ptr<Tokens> setTokens(std::shared_ptr<Tokens> t) { return current().set(std::move(t)); }

}  // namespace platform
