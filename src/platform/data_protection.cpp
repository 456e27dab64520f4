// What the key-file protection shares on every system: the machine key's
// place, and the protection that takes it from there at its first use.
#include "platform/data_protection.h"

#include <mutex>

#include "platform/folders.h"

namespace platform {

namespace {

// The key file at machineKeyPath(), the path taken at the first call.
class MachineKeyProtection final : public DataProtection {
 public:
  base::Result<std::string> protect(std::string_view plaintext) override {
    return keyFile().protect(plaintext);
  }
  base::Result<std::string> unprotect(std::string_view blob) override {
    return keyFile().unprotect(blob);
  }

 private:
  DataProtection& keyFile() {
    std::call_once(made_, [this] { keyFile_ = newKeyFileProtection(machineKeyPath()); });
    return *keyFile_;
  }

  std::once_flag made_;
  std::shared_ptr<DataProtection> keyFile_;
};

}  // namespace

std::string machineKeyPath() { return joinPath(programDataDir(), "machine.key"); }

std::shared_ptr<DataProtection> newMachineKeyProtection() {
  return std::make_shared<MachineKeyProtection>();
}

}  // namespace platform
