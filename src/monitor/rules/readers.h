// The rules about readers of credential stores: signed vendors, Microsoft
// publishers, the stores' own programs, and the benign-reader gate that every
// store decision applies first.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "monitor/rules/credential_stores.h"
#include "monitor/rules/identities.h"
#include "monitor/signer.h"

namespace monitor {

// A built-in benign reader: the image's lower-case file name and the
// lower-case signer subject.
struct isBenignRule {
  std::string_view base;
  std::string_view signerCN;
  std::string_view label;
};
std::span<const isBenignRule> isBenignRules();

// The agent's own code-signing certificate: its SHA-1 thumbprint as built
// in (a rule context carries the one its rules use, this one unless it is
// given another) and its subject.
inline constexpr std::string_view kOwnSignerThumbprint = "6E2F0A8C4B1D93E57A0C6F2B8D4E1A9C3B7F5D20";
inline constexpr std::string_view kOwnSignerSubject = "Brellic, LLC";

// The subject, lower-cased, begins with "microsoft ".
bool isMicrosoftPublisher(std::string_view subject);
// The owner's package name, lower-cased, begins with "microsoft".
bool isMicrosoftPackageOwner(const isIdentity& owner);
// A WinINet cookie folder read by a trusted Microsoft publisher.
bool winINetMicrosoftBenign(std::string_view lowerStorePath, const signerResult& signer);
// A trusted browser vendor inside its install folder: its label.
std::optional<std::string> isBrowserFamilyReader(const signerResult& signer,
                                                 std::string_view lowerImagePath);
// Signed by the store's own program.
bool isAIStoreOwner(const signerResult& signer, const aiStore& store,
                    std::string_view lowerImagePath);

// Hex digits kept (lower case as capitals), blanks and colons skipped; any
// other character gives "".
std::string normaliseThumbprint(std::string_view text);
// The agent's own signer, by its thumbprint `ownThumbprint` or (trusted) by
// subject.
bool isSelfSigner(const signerResult& signer, std::string_view ownThumbprint);
// A policy "allow_signers" entry against a signer: by thumbprint, else by
// subject ignoring case; an empty entry matches nothing.
bool signerIdentMatches(std::string_view entry, std::string_view subject,
                        std::string_view thumbprint);
// The first "allow_image_prefixes" entry the image path begins with at a
// path boundary (the entry ends with a backslash or slash, or the path goes
// on with one); nullopt when none.
std::optional<std::string> isAllowedImagePrefix(std::string_view lowerImagePath,
                                                std::span<const std::string> prefixes);
// For a trusted signer: "Pelagrin self" (isSelfSigner with
// `ownThumbprint`), a built-in benign rule's label, or "policy signer
// (ENTRY)"; nullopt when none holds or it is not trusted.
std::optional<std::string> isAllowedSigner(const signerResult& signer,
                                           std::string_view lowerFileName,
                                           std::span<const std::string> allowSigners,
                                           std::string_view ownThumbprint);

// The benign-reader gate that every store decision applies first: a policy
// image prefix (no signature is checked), else an allowed signer of the
// image (the own signer by `ownThumbprint`); the label of a benign reader.
// With `debug` it writes its signer-gate line.
std::optional<std::string> benignReader(SignerCache& signers, const std::string& image,
                                        std::string_view lowerImage,
                                        std::span<const std::string> allowImagePrefixes, bool debug,
                                        std::span<const std::string> allowSigners,
                                        std::string_view ownThumbprint);

}  // namespace monitor
