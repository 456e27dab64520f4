// Who signed an executable image, cached per path until the file changes.
// The code signatures and file stamps are the monitor's environment's
// (event_delivery.h).
//
// A result is trusted when the system's trust provider accepts the file's
// embedded signature, or a system catalog that lists the file's hash. The
// cache key is the image path exactly as passed; an entry is used again only
// while the file's stamp (modification time, size, change time and file
// identity) is unchanged. Entries are never removed.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/result.h"
#include "platform/code_signatures.h"

namespace monitor {

struct signerResult {
  bool Trusted = false;
  std::string Subject;     // the signer certificate's simple display name; empty when unknown
  std::string Thumbprint;  // SHA-1 of the signer certificate, upper-case hex; empty when unknown
  bool Catalog = false;    // the result comes from a catalog signature
  std::optional<base::Error> Err;  // why it is not trusted, or why the signer is unknown
};

// "cannot stat image for signature verification"
extern const base::Error errStatFailed;
// "no embedded authenticode signature and no vouching catalog"
extern const base::Error errNoEmbeddedSignature;

// The cached verification; the entry point for the monitor's decisions. A
// file whose status cannot be read gives errStatFailed and is not cached.
signerResult verifySigner(const std::string& imagePath);

// The file's stamp as text: "MTIME|SIZE|CTIME|VOLUME:FILEID" (times in
// nanoseconds since the Unix epoch); nullopt when the status cannot be read.
std::optional<std::string> signerStamp(const std::string& path);

// The uncached verification.
signerResult verifyAuthenticode(const std::string& path);

// The check through which the cache verifies: verifyAuthenticode unless a
// test has put its own in place (an empty check puts verifyAuthenticode
// back). Returns the check replaced.
using SignerCheck = std::function<signerResult(const std::string&)>;
SignerCheck setSignerCheck(SignerCheck check);

// The signer certificate of the signed object at `path`; an error when it
// cannot be read or has neither a subject nor a thumbprint.
base::Result<platform::SignerCertificate> signerFromFileFlags(const std::string& path,
                                                              uint32_t contentFlags);
// The result of the first catalog that vouches for the file ("SHA256"
// hashes first, then "SHA1"); nullopt when none does.
std::optional<signerResult> catalogVerify(const std::string& path);

}  // namespace monitor
