// Name translation for tests: each down-level name's answer as the test
// sets it (missing ones fail at the probe); calls recorded.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/name_translation.h"

namespace platform::fake {

class FakeNameTranslation : public NameTranslation {
 public:
  std::map<std::u16string, base::Result<std::u16string>> answers;

  base::Result<std::u16string> toPrincipalName(const std::u16string& samName) override {
    std::lock_guard l(mu_);
    calls_.push_back(samName);
    auto it = answers.find(samName);
    if (it == answers.end())
      return base::Error("No mapping between account names and security IDs was done.",
                         base::Code::kTranslateProbeFailed);
    return it->second;
  }

  std::vector<std::u16string> calls() const {
    std::lock_guard l(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::u16string> calls_;
};

}  // namespace platform::fake
