/*
 * Answers code-signature queries from the public files table and switches, and appends each call's
 * text to calls_ under mu_ before answering, so tests can read the order of calls from any thread;
 * verifyCount, calls and clearCalls read or reset that same record.
 */
#include "platform/fake/code_signatures.h"

#include <algorithm>
#include <utility>

#include "base/format.h"

namespace platform::fake {

base::Result<uint32_t> FakeCodeSignatures::verifyEmbedded(const std::string& path) {
  // Recorded before the switch is checked, so a failing call still counts in verifyCount.
  record("verify " + path);
  if (verifyError) return *verifyError;
  auto it = files.find(path);
  return it == files.end() ? kTrustNoSignature : it->second.trustStatus;
}

base::Result<SignerCertificate> FakeCodeSignatures::signerCertificate(const std::string& path,
                                                                      uint32_t contentFlags) {
  // Flags 16 on a path record as "signer PATH 0x10".
  record(base::format("signer %s 0x%x", path, contentFlags));
  auto it = files.find(path);
  if (it == files.end()) return base::Error("CryptQueryObject: Cannot find object or property.");
  // signerError wins over signer when both are set.
  if (it->second.signerError) return *it->second.signerError;
  return it->second.signer;
}

bool FakeCodeSignatures::catalogLookupAvailable() {
  record("catalogs?");
  return catalogsAvailable;
}

std::optional<std::string> FakeCodeSignatures::vouchingCatalog(const std::string& path,
                                                               std::string_view hashAlgorithm) {
  record(base::format("catalog %s %s", path, hashAlgorithm));
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  // The algorithm must match a key exactly; catalogsAvailable is not consulted here.
  auto c = it->second.catalogs.find(std::string(hashAlgorithm));
  if (c == it->second.catalogs.end()) return std::nullopt;
  return c->second;
}

std::vector<std::string> FakeCodeSignatures::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

size_t FakeCodeSignatures::verifyCount(const std::string& path) const {
  std::lock_guard lock(mu_);
  // Counts whole entries equal to "verify PATH", so calls for "a.exe" do not count those for
  // "a.exe.bak".
  return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), "verify " + path));
}

void FakeCodeSignatures::clearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

void FakeCodeSignatures::record(std::string call) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(call));
}

}  // namespace platform::fake
