// Who signed an executable image, cached per path until the file changes.
// The code signatures and file stamps are those of the monitor's
// environment, handed to the cache when the monitor makes it.
//
// A result is trusted when the system's trust provider accepts the file's
// embedded signature, or a system catalog that lists the file's hash. The
// cache key is the image path exactly as passed; an entry is used again only
// while the file's stamp (modification time, size, change time and file
// identity) is unchanged. Entries are never removed.
#pragma once

#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "base/error.h"
#include "base/result.h"
#include "platform/code_signatures.h"
#include "platform/file_stamps.h"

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

// The check through which the cache verifies a file it has no current
// entry for.
using SignerCheck = std::function<signerResult(const std::string&)>;

// The cached verification; the entry point for the monitor's decisions. One
// per monitor, shared by its rules; safe from any thread.
class SignerCache {
 public:
  // Verifies with verifyAuthenticode on `signatures`, or with `check` when
  // one is given (tests).
  SignerCache(platform::CodeSignatures& signatures, platform::FileStamps& stamps,
              SignerCheck check = {});
  SignerCache(const SignerCache&) = delete;
  SignerCache& operator=(const SignerCache&) = delete;

  // A file whose status cannot be read gives errStatFailed and is not
  // cached.
  signerResult verifySigner(const std::string& imagePath);

 private:
  struct signerCacheEntry {
    std::string stamp;
    signerResult res;
  };

  platform::FileStamps& stamps_;
  SignerCheck check_;
  std::shared_mutex signerCacheMu_;
  std::unordered_map<std::string, signerCacheEntry> signerCache_;  // guarded by signerCacheMu_
};

// The file's stamp as text: "MTIME|SIZE|CTIME|VOLUME:FILEID" (times in
// nanoseconds since the Unix epoch); nullopt when the status cannot be read.
std::optional<std::string> signerStamp(platform::FileStamps& stamps, const std::string& path);

// The uncached verification.
signerResult verifyAuthenticode(platform::CodeSignatures& signatures, const std::string& path);

// The signer certificate of the signed object at `path`; an error when it
// cannot be read or has neither a subject nor a thumbprint.
base::Result<platform::SignerCertificate> signerFromFileFlags(platform::CodeSignatures& signatures,
                                                              const std::string& path,
                                                              uint32_t contentFlags);
// The result of the first catalog that vouches for the file ("SHA256"
// hashes first, then "SHA1"); nullopt when none does.
std::optional<signerResult> catalogVerify(platform::CodeSignatures& signatures,
                                          const std::string& path);

}  // namespace monitor
