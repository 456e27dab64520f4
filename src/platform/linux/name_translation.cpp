/*
 * Principal-name translation is not offered on this platform: every request fails with
 * kTranslateProbeFailed.
 */
#include "platform/name_translation.h"

namespace platform {

namespace {

class LinuxNameTranslation final : public NameTranslation {
 public:
  base::Result<std::u16string> toPrincipalName(const std::u16string&) override {
    return base::Error("not available on this platform", base::Code::kTranslateProbeFailed);
  }
};

}  // namespace

NameTranslation& systemNameTranslation() {
  static LinuxNameTranslation translation;
  return translation;
}

}  // namespace platform
