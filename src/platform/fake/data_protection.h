// A recording data protection for tests: blobs are "fakedp:" + the text with
// every byte inverted (never the text itself), under a key name that must
// match at unprotect.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/data_protection.h"

namespace platform::fake {

class FakeDataProtection : public DataProtection {
 public:
  explicit FakeDataProtection(std::string keyName = "machine") : keyName_(std::move(keyName)) {}

  // Failure switches.
  std::optional<base::Error> protectError;
  std::optional<base::Error> unprotectError;

  base::Result<std::string> protect(std::string_view plaintext) override;
  base::Result<std::string> unprotect(std::string_view blob) override;

  int protectCalls() const;
  int unprotectCalls() const;

 private:
  std::string keyName_;
  mutable std::mutex mu_;
  int protects_ = 0;
  int unprotects_ = 0;
};

}  // namespace platform::fake
