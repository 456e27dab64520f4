// A code-signature fake for tests: answers from a table per path (exact
// text) and records every call.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_signatures.h"

namespace platform::fake {

// What the fake knows of one file. A path not in the table carries no
// signature, no catalog lists it, and its signer cannot be read.
struct FakeSignedFile {
  uint32_t trustStatus = kTrustNoSignature;  // verifyEmbedded's answer
  SignerCertificate signer;  // signerCertificate's answer...
  std::optional<base::Error> signerError;  // ...unless this is set
  std::map<std::string, std::string> catalogs;  // hash algorithm -> vouching catalog path
};

class FakeCodeSignatures : public CodeSignatures {
 public:
  // The table and the switches (set them while no caller runs).
  std::map<std::string, FakeSignedFile> files;
  bool catalogsAvailable = true;
  std::optional<base::Error> verifyError;  // verifyEmbedded fails with it

  base::Result<uint32_t> verifyEmbedded(const std::string& path) override;
  base::Result<SignerCertificate> signerCertificate(const std::string& path,
                                                    uint32_t contentFlags) override;
  bool catalogLookupAvailable() override;
  std::optional<std::string> vouchingCatalog(const std::string& path,
                                             std::string_view hashAlgorithm) override;

  // The calls in order: "verify PATH", "signer PATH 0xFLAGS" (flags in
  // lower-case hex), "catalogs?", "catalog PATH ALGORITHM".
  std::vector<std::string> calls() const;
  // How many calls began with "verify " for `path`.
  size_t verifyCount(const std::string& path) const;
  void clearCalls();

 private:
  void record(std::string call);
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

}  // namespace platform::fake
