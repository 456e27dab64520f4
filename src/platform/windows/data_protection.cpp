#include "platform/data_protection.h"

#include "platform/folders.h"
#include "platform/windows/not_available.h"

namespace platform {

namespace {

class Unavailable final : public DataProtection {
 public:
  base::Result<std::string> protect(std::string_view) override {
    return win::notAvailableYet("data protection");
  }
  base::Result<std::string> unprotect(std::string_view) override {
    return win::notAvailableYet("data protection");
  }
};

}  // namespace

std::string machineKeyPath() { return joinPath(programDataDir(), "machine.key"); }

std::shared_ptr<DataProtection> newKeyFileProtection(std::string) {
  return std::make_shared<Unavailable>();
}

std::shared_ptr<DataProtection> newMachineKeyProtection() {
  return std::make_shared<Unavailable>();
}

DataProtection& systemDataProtection() {
  static Unavailable protection;
  return protection;
}

}  // namespace platform
