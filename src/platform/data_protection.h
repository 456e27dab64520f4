// Machine-scope data protection: a secret protected here can be unprotected
// by any run of the agent on this machine and by no other machine.
//
// On Windows this is the system's data protection in machine scope (DPAPI
// with the local-machine flag, no entropy, no prompt). On Linux, which has
// none, a blob is AES-256-GCM under a random 256-bit machine key that is
// kept in an owner-only file and made on first use (the key-file protection
// below). A blob made under another key, or altered in any byte, fails to
// unprotect.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  // The protected blob (binary) of `plaintext`.
  virtual base::Result<std::string> protect(std::string_view plaintext) = 0;
  // The plaintext of a blob made by protect on this machine.
  virtual base::Result<std::string> unprotect(std::string_view blob) = 0;
};

// The machine key file: "machine.key" in programDataDir().
std::string machineKeyPath();

// AES-256-GCM with the 32-byte key in `keyPath`. The key is read on first
// use; when the file does not exist it is made (random bytes, mode 0600, its
// folder 0700 when missing). A key file of another size is an error, never
// replaced.
std::shared_ptr<DataProtection> newKeyFileProtection(std::string keyPath);

// The machine-key protection: newKeyFileProtection of machineKeyPath() as it
// is when first used (ProgramData at that moment), that key file from then on.
std::shared_ptr<DataProtection> newMachineKeyProtection();

// This machine's, made once: on Windows the system's machine-scope data
// protection; on Linux newMachineKeyProtection().
DataProtection& systemDataProtection();

}  // namespace platform
