#include "platform/name_translation.h"

#include "platform/windows/not_available.h"

namespace platform {

namespace {

class WindowsNameTranslation final : public NameTranslation {
 public:
  base::Result<std::u16string> toPrincipalName(const std::u16string&) override {
    base::Error e = win::notAvailableYet("name translation");
    return base::Error(e.message(), base::Code::kTranslateProbeFailed);
  }
};

}  // namespace

NameTranslation& systemNameTranslation() {
  static WindowsNameTranslation translation;
  return translation;
}

}  // namespace platform
