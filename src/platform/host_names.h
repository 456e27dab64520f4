// The machine's host name and the account that runs the process.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace platform {

struct AccountNames {
  std::string loginName;  // the account's login name
  std::string fullName;  // its full name; empty when the system has none
};

class HostNames {
 public:
  virtual ~HostNames() = default;
  virtual base::Result<std::string> hostName() = 0;
  // The account of the process's effective user.
  virtual base::Result<AccountNames> currentAccount() = 0;
};

// The process-wide one (this machine's unless replaced).
std::shared_ptr<HostNames> hostNames();
// Replaces it (tests); nullptr restores the system's. Returns the previous.
std::shared_ptr<HostNames> setHostNames(std::shared_ptr<HostNames> h);

}  // namespace platform
