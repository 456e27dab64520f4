/*
 * Decides whether a reader of a credential store is benign, by image path or by code signature.
 * benignReader first tries the policy image prefixes, which need no signature, then verifies the
 * signer through the cache and asks isAllowedSigner. Thumbprints are compared after
 * normaliseThumbprint, so blanks, colons and case do not matter. The other predicates serve the
 * families' own checks.
 */
#include "monitor/rules/readers.h"

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"

namespace monitor {

namespace {

// clang-format off
constexpr isBenignRule kBenignRules[] = {
    {"msmpeng.exe",            "microsoft windows publisher", "Microsoft Defender AV (MsMpEng)"},
    {"mssense.exe",            "microsoft windows publisher", "MDE sensor (MsSense)"},
    {"nissrv.exe",             "microsoft windows publisher", "Defender Network Inspection (NisSrv)"},
    {"onedrive.exe",           "microsoft corporation",       "OneDrive sync"},
    {"googleupdate.exe",       "google llc",                  "Google updater"},
    {"searchprotocolhost.exe", "microsoft windows",           "Windows Search indexer"},
    {"searchfilterhost.exe",   "microsoft windows",           "Windows Search indexer"},
};
// clang-format on

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::span<const isBenignRule> isBenignRules() { return kBenignRules; }

bool isMicrosoftPublisher(std::string_view subject) {
  // The trailing blank in the prefix lets "Microsoft Windows" pass but keeps out "microsoftfoo
  // inc".
  return startsWith(base::toLower(subject), "microsoft ");
}

bool isMicrosoftPackageOwner(const isIdentity& owner) {
  return startsWith(base::toLower(owner.pkgName), "microsoft");
}

bool winINetMicrosoftBenign(std::string_view lowerStorePath, const signerResult& signer) {
  return isWinINetStore(lowerStorePath) && signer.Trusted && isMicrosoftPublisher(signer.Subject);
}

std::optional<std::string> isBrowserFamilyReader(const signerResult& signer,
                                                 std::string_view lowerImagePath) {
  if (!signer.Trusted) return std::nullopt;
  for (const browserFamily& f : isBrowserFamilies()) {
    // The subject must equal the family's signer name ignoring case, and the image path must
    // contain the family's folder; the first family in table order wins.
    if (base::equalFold(f.signerCN, signer.Subject) &&
        lowerImagePath.find(f.dir) != std::string_view::npos) {
      return std::string(f.label);
    }
  }
  return std::nullopt;
}

bool isAIStoreOwner(const signerResult& signer, const aiStore& store,
                    std::string_view lowerImagePath) {
  // A store with no owner name never has an owner reader; an empty owner folder leaves the
  // decision to the signer alone.
  return !store.ownerCN.empty() && signer.Trusted &&
         base::equalFold(signer.Subject, store.ownerCN) &&
         (store.ownerDir.empty() || lowerImagePath.find(store.ownerDir) != std::string_view::npos);
}

// Example: "ab 12:CD" gives "AB12CD", and "ab-12" gives "" because of the dash, so an empty result
// stands for both empty and unusable input.
std::string normaliseThumbprint(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) {
      out += c;
    } else if (c >= 'a' && c <= 'f') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if (c != ' ' && c != ':') {
      return "";
    }
  }
  return out;
}

bool isSelfSigner(const signerResult& signer, std::string_view ownThumbprint) {
  const std::string own = normaliseThumbprint(ownThumbprint);
  // The own thumbprint must be non-empty, so an empty or malformed value never matches an
  // unreadable one; the subject fallback needs a trusted signature.
  if (!own.empty() && own == normaliseThumbprint(signer.Thumbprint)) return true;
  return signer.Trusted && base::equalFold(base::trimSpace(signer.Subject), kOwnSignerSubject);
}

bool signerIdentMatches(std::string_view entry, std::string_view subject,
                        std::string_view thumbprint) {
  const std::string_view trimmed = base::trimSpace(entry);
  if (trimmed.empty()) return false;
  const std::string normal = normaliseThumbprint(trimmed);
  // An entry that is not hex normalises to "" and falls to the subject comparison; a hex entry
  // that misses the thumbprint is still compared as a subject.
  if (!normal.empty() && normal == normaliseThumbprint(thumbprint)) return true;
  return base::equalFold(trimmed, subject);
}

std::optional<std::string> isAllowedImagePrefix(std::string_view lowerImagePath,
                                                std::span<const std::string> prefixes) {
  for (const std::string& entry : prefixes) {
    // Skipped because an empty prefix would match every path.
    if (entry.empty()) continue;
    const std::string prefix = base::toLower(entry);
    if (!startsWith(lowerImagePath, prefix)) continue;
    // The match must end at a path separator: prefix c:\tools allows c:\tools\x.exe and c:\tools
    // itself but not c:\toolsx\y.exe. The equal-size test comes before the index, keeping it in
    // range.
    const bool boundary =
        prefix.back() == '\\' || prefix.back() == '/' || lowerImagePath.size() == prefix.size() ||
        lowerImagePath[prefix.size()] == '\\' || lowerImagePath[prefix.size()] == '/';
    if (boundary) return "policy allow-prefix (" + entry + ")";
  }
  return std::nullopt;
}

std::optional<std::string> isAllowedSigner(const signerResult& signer,
                                           std::string_view lowerFileName,
                                           std::span<const std::string> allowSigners,
                                           std::string_view ownThumbprint) {
  if (!signer.Trusted) return std::nullopt;
  // The own signer is tried before the built-in table and the policy entries, so its label wins
  // when several would match.
  if (isSelfSigner(signer, ownThumbprint)) return std::string("Pelagrin self");
  const std::string subject = base::toLower(base::trimSpace(signer.Subject));
  // Both the file name and the trimmed, lower-cased subject must equal a row's exactly.
  for (const isBenignRule& r : kBenignRules) {
    if (r.base == lowerFileName && r.signerCN == subject) return std::string(r.label);
  }
  for (const std::string& entry : allowSigners) {
    if (signerIdentMatches(entry, signer.Subject, signer.Thumbprint)) {
      return "policy signer (" + entry + ")";
    }
  }
  return std::nullopt;
}

std::optional<std::string> benignReader(SignerCache& signers, const std::string& image,
                                        std::string_view lowerImage,
                                        std::span<const std::string> prefixes, bool debug,
                                        std::span<const std::string> allowSigners,
                                        std::string_view ownThumbprint) {
  // A prefix match returns before any signature check, so no verification happens and no signer
  // fields are logged.
  if (std::optional<std::string> label = isAllowedImagePrefix(lowerImage, prefixes)) {
    if (debug) {
      base::log::printf("[infostealer] signer-gate reader=%s allow=prefix label=%q", image, *label);
    }
    return label;
  }
  const signerResult signer = signers.verifySigner(image);
  const size_t slash = lowerImage.find_last_of("\\/");
  const std::string fileName(slash == std::string_view::npos ? lowerImage
                                                             : lowerImage.substr(slash + 1));
  std::optional<std::string> label = isAllowedSigner(signer, fileName, allowSigners, ownThumbprint);
  if (debug) {
    base::log::printf(
        "[infostealer] signer-gate reader=%s %s label=%q trusted=%v catalog=%v subject=%q "
        "thumb=%s err=%s",
        image,
        label ? "av-sync-allow=true" : "av-sync-allow=false (deferring to runtime/owner checks)",
        label.value_or(""), signer.Trusted, signer.Catalog, signer.Subject, signer.Thumbprint,
        signer.Err ? signer.Err->message() : std::string("-"));
  }
  return label;
}

}  // namespace monitor
