#include "platform/host_names.h"

#include "platform/windows/not_available.h"

namespace platform {

namespace {

class WindowsHostNames final : public HostNames {
 public:
  base::Result<std::string> hostName() override { return win::notAvailableYet("host names"); }
  base::Result<AccountNames> currentAccount() override {
    return win::notAvailableYet("account names");
  }
};

}  // namespace

HostNames& systemHostNames() {
  static WindowsHostNames names;
  return names;
}

}  // namespace platform
