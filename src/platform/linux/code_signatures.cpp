/*
 * Code signature checks on Linux: verification and certificate lookups fail with one fixed error,
 * and catalog lookup reports itself unavailable and finds nothing.
 */
#include "platform/code_signatures.h"

namespace platform {

namespace {

base::Error notAvailable() {
  return base::Error("code signatures are not available on this platform");
}

class LinuxCodeSignatures : public CodeSignatures {
 public:
  base::Result<uint32_t> verifyEmbedded(const std::string&) override { return notAvailable(); }
  base::Result<SignerCertificate> signerCertificate(const std::string&, uint32_t) override {
    return notAvailable();
  }
  bool catalogLookupAvailable() override { return false; }
  std::optional<std::string> vouchingCatalog(const std::string&, std::string_view) override {
    return std::nullopt;
  }
};

}  // namespace

CodeSignatures& systemCodeSignatures() {
  // Built on the first call and shared for the rest of the process.
  static LinuxCodeSignatures signatures;
  return signatures;
}

}  // namespace platform
