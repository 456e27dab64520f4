#include "platform/name_translation.h"

#include "platform/linux/process_wide.h"

namespace platform {

namespace {

class LinuxNameTranslation final : public NameTranslation {
 public:
  base::Result<std::u16string> toPrincipalName(const std::u16string&) override {
    return base::Error("not available on this platform", base::Code::kTranslateProbeFailed);
  }
};

std::shared_ptr<NameTranslation> makeNameTranslation() {
  return std::make_shared<LinuxNameTranslation>();
}

detail::ProcessWide<NameTranslation>& current() {
  static detail::ProcessWide<NameTranslation> t(&makeNameTranslation);
  return t;
}

}  // namespace

std::shared_ptr<NameTranslation> nameTranslation() { return current().get(); }

std::shared_ptr<NameTranslation> setNameTranslation(std::shared_ptr<NameTranslation> t) {
  return current().set(std::move(t));
}

}  // namespace platform
