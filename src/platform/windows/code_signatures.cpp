#include "platform/code_signatures.h"

#include "platform/windows/not_available.h"

namespace platform {

namespace {

class WindowsCodeSignatures : public CodeSignatures {
 public:
  base::Result<uint32_t> verifyEmbedded(const std::string&) override {
    return win::notAvailableYet("code signatures");
  }
  base::Result<SignerCertificate> signerCertificate(const std::string&, uint32_t) override {
    return win::notAvailableYet("code signatures");
  }
  bool catalogLookupAvailable() override { return false; }
  std::optional<std::string> vouchingCatalog(const std::string&, std::string_view) override {
    return std::nullopt;
  }
};

}  // namespace

CodeSignatures& systemCodeSignatures() {
  static WindowsCodeSignatures signatures;
  return signatures;
}

}  // namespace platform
