// Code-signature checks of executable files.
//
// The checks use the system's trust provider with the generic verify action,
// without user interface, without revocation checks and with URL retrieval
// from the cache only. A file is vouched for either by a signature embedded
// in it or by a system catalog that lists its hash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

// Trust-provider status: the file carries no signature.
inline constexpr uint32_t kTrustNoSignature = 0x800B0100;
// Content flags for signerCertificate: an embedded PKCS #7 signature (a
// signed executable), and that or a plain PKCS #7 signed message (a catalog).
inline constexpr uint32_t kContentEmbeddedSignature = 0x400;
inline constexpr uint32_t kContentSignedOrEmbedded = 0x500;

struct SignerCertificate {
  std::string subject;  // the certificate's simple display name; may be empty
  std::string thumbprint;  // SHA-1 of the certificate, 40 upper-case hex digits; may be empty
};

class CodeSignatures {
 public:
  virtual ~CodeSignatures() = default;
  // The trust provider's status for the file's own (embedded) signature:
  // 0 is trusted, kTrustNoSignature means the file carries none, anything
  // else is a rejected signature. An error only when the check cannot run.
  virtual base::Result<uint32_t> verifyEmbedded(const std::string& path) = 0;
  // The signer certificate of the signed object at `path`, read as the
  // `contentFlags` say. Errors: "CryptQueryObject: %v", "CryptMsgGetParam:
  // signer info size 0", "CryptMsgGetParam: %v",
  // "CertFindCertificateInStore: %v".
  virtual base::Result<SignerCertificate> signerCertificate(const std::string& path,
                                                            uint32_t contentFlags) = 0;
  // Whether the system can look files up in its catalogs.
  virtual bool catalogLookupAvailable() = 0;
  // The path of the first system catalog that lists the file's hash under
  // `hashAlgorithm` ("SHA256", "SHA1") when the trust provider accepts that
  // catalog's word for the file; nullopt when none does or any step fails.
  virtual std::optional<std::string> vouchingCatalog(const std::string& path,
                                                     std::string_view hashAlgorithm) = 0;
};

// This machine's checks. On Linux there are none: verifyEmbedded and
// signerCertificate fail with "code signatures are not available on this
// platform", and no catalog lookup is available.
CodeSignatures& systemCodeSignatures();

}  // namespace platform
