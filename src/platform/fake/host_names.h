// Host and account names for tests, with failure switches.
#pragma once

#include <optional>

#include "platform/host_names.h"

namespace platform::fake {

class FakeHostNames : public HostNames {
 public:
  base::Result<std::string> host = std::string("fake-host");
  base::Result<AccountNames> account = AccountNames{"fakeuser", "Fake User"};

  base::Result<std::string> hostName() override { return host; }
  base::Result<AccountNames> currentAccount() override { return account; }
};

}  // namespace platform::fake
