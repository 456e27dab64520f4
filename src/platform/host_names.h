// The machine's host name and the account that runs the process.
#pragma once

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

// This machine's.
HostNames& systemHostNames();

}  // namespace platform
