/*
 * Decides whether an executable image is trusted and who signed it, and caches that answer per
 * path. SignerCache::verifySigner turns the file's status into a text stamp. Under a shared lock
 * it returns a cached result whose stamp matches. Otherwise it runs the check (verifyAuthenticode
 * unless another is given) and stores the result under an exclusive lock. verifyAuthenticode tries
 * the embedded signature first and turns to catalogs, SHA256 then SHA1, only when the status
 * reports no signature. Both trusted paths read the certificate through signerFromFileFlags, and a
 * failure there keeps the result trusted but sets Err.
 */
#include "monitor/signer.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "base/format.h"

namespace monitor {

const base::Error errStatFailed("cannot stat image for signature verification");
const base::Error errNoEmbeddedSignature(
    "no embedded authenticode signature and no vouching catalog");

namespace {

// An untrusted result that carries only the error; Subject, Thumbprint and Catalog keep their
// defaults.
signerResult untrusted(base::Error err) {
  signerResult r;
  r.Err = std::move(err);
  return r;
}

// A trusted result with the signer of `signedObject` (or the reason it is
// unknown).
signerResult trustedWithSigner(platform::CodeSignatures& signatures,
                               const std::string& signedObject, uint32_t contentFlags,
                               bool catalog) {
  signerResult r;
  r.Trusted = true;
  r.Catalog = catalog;
  // Trust is set before the certificate is read, so a certificate that cannot be read leaves
  // Trusted true, with Err telling why Subject and Thumbprint are empty.
  base::Result<platform::SignerCertificate> cert =
      signerFromFileFlags(signatures, signedObject, contentFlags);
  if (cert) {
    r.Subject = std::move(cert->subject);
    r.Thumbprint = std::move(cert->thumbprint);
  } else {
    r.Err = cert.error();
  }
  return r;
}

std::optional<signerResult> catalogVerifyWithAlgo(platform::CodeSignatures& signatures,
                                                  const std::string& path,
                                                  std::string_view algorithm) {
  std::optional<std::string> catalog = signatures.vouchingCatalog(path, algorithm);
  // With no catalog for this hash algorithm the caller tries the next one; with one, the signer is
  // read from the catalog file rather than the image, and Catalog is set.
  if (!catalog) return std::nullopt;
  return trustedWithSigner(signatures, *catalog, platform::kContentSignedOrEmbedded, true);
}

}  // namespace

SignerCache::SignerCache(platform::CodeSignatures& signatures, platform::FileStamps& stamps,
                         SignerCheck check)
    : stamps_(stamps), check_(std::move(check)) {
  // An empty std::function means no check was given; the lambda holds `signatures` by reference,
  // so that object must outlive the cache.
  if (!check_) {
    check_ = [&signatures](const std::string& path) {
      return verifyAuthenticode(signatures, path);
    };
  }
}

std::optional<std::string> signerStamp(platform::FileStamps& stamps, const std::string& path) {
  // For example, a 4096-byte file on volume 3 with file id 77 gives "MTIME|4096|CTIME|3:77".
  base::Result<platform::FileStamp> st = stamps.stat(path);
  if (!st) return std::nullopt;
  // The change time and the file identity catch a same-size replacement
  // whose modification time was put back.
  return base::format("%d|%d|%d|%d:%d", st->modTime.unixNano(), st->size, st->changeTime.unixNano(),
                      st->volume, st->fileId);
}

signerResult SignerCache::verifySigner(const std::string& imagePath) {
  // The stamp is taken before the check and stored with its result, so a file that changes during
  // the check keeps the earlier stamp and is checked again on the next call.
  std::optional<std::string> stamp = signerStamp(stamps_, imagePath);
  if (!stamp) return untrusted(errStatFailed);
  {
    // Readers share the lock; a hit needs the same path and an identical stamp.
    std::shared_lock lock(signerCacheMu_);
    auto it = signerCache_.find(imagePath);
    if (it != signerCache_.end() && it->second.stamp == *stamp) return it->second.res;
  }
  // The check runs with no lock held, so two threads that miss on one path may both check it; the
  // later store stays.
  signerResult res = check_(imagePath);
  std::unique_lock lock(signerCacheMu_);
  // Assignment replaces an entry with a stale stamp for the same path.
  signerCache_[imagePath] = signerCacheEntry{*stamp, res};
  return res;
}

signerResult verifyAuthenticode(platform::CodeSignatures& signatures, const std::string& path) {
  // The system takes the path as a zero-terminated wide string.
  if (path.find('\0') != std::string::npos) return untrusted(base::Error("invalid argument"));
  base::Result<uint32_t> status = signatures.verifyEmbedded(path);
  if (!status) return untrusted(status.error());
  // Status 0 is acceptance of the embedded signature; the signer is then read from the image with
  // the embedded-signature flag.
  if (*status == 0) {
    return trustedWithSigner(signatures, path, platform::kContentEmbeddedSignature, false);
  }
  // Only the no-signature status falls back to catalogs; a signature that is present but rejected
  // is not rescued by a catalog.
  if (*status == platform::kTrustNoSignature) {
    if (std::optional<signerResult> viaCatalog = catalogVerify(signatures, path)) {
      return *viaCatalog;
    }
    return untrusted(errNoEmbeddedSignature);
  }
  return untrusted(base::errorf("untrusted signature: WinVerifyTrust 0x%08X", *status));
}

base::Result<platform::SignerCertificate> signerFromFileFlags(platform::CodeSignatures& signatures,
                                                              const std::string& path,
                                                              uint32_t contentFlags) {
  base::Result<platform::SignerCertificate> cert = signatures.signerCertificate(path, contentFlags);
  if (!cert) return cert.error();
  // One of the two fields is enough; with neither, the result would be trusted but would name no
  // signer, so it becomes an error.
  if (cert->subject.empty() && cert->thumbprint.empty()) {
    return base::Error("signer cert found but subject and thumbprint both empty");
  }
  return cert;
}

std::optional<signerResult> catalogVerify(platform::CodeSignatures& signatures,
                                          const std::string& path) {
  // Without catalog lookup no catalog is tried, and verifyAuthenticode reports
  // errNoEmbeddedSignature.
  if (!signatures.catalogLookupAvailable()) return std::nullopt;
  // The first algorithm with a vouching catalog wins, even when its certificate cannot be read;
  // SHA1 is tried only when no SHA256 catalog is found.
  for (std::string_view algorithm : {"SHA256", "SHA1"}) {
    if (std::optional<signerResult> r = catalogVerifyWithAlgo(signatures, path, algorithm)) {
      return r;
    }
  }
  return std::nullopt;
}

}  // namespace monitor
