// The credential stores the monitor knows, as tables of rows, and the
// matchers over them. Every test is a substring test on a path lower-cased
// character by character; the table texts are lower case.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace monitor {

// A store: a path that contains the anchor and any of the files.
struct isCredMatcher {
  std::string_view anchor;
  std::span<const std::string_view> files;
};

// A browser known by its vendor's signer and install folder.
struct browserFamily {
  std::string_view signerCN;
  std::string_view dir;
  std::string_view label;
};

// A credential file of an AI assistant, developer tool or cloud tool.
struct aiStore {
  std::string_view substr;
  std::string_view label;
  std::string_view provider;
  std::string_view ownerCN;  // the signer of the store's own program; empty: none
  std::string_view ownerDir;
  bool standalone;  // a read is reported by itself, not only in a sweep
};

// The Cline extension's folder under VS Code's global storage.
inline constexpr std::string_view kClineExtensionId = "saoudrizwan.claude-dev";

std::span<const isCredMatcher> isBrowserMatchers();
std::span<const std::string_view> isBrowserDirMatchers();  // the WinINet cookie folders
const isCredMatcher& isMessengerMatchers();
std::span<const std::string_view> isAppStoreArtifacts();
std::span<const aiStore> isAIStores();
std::span<const browserFamily> isBrowserFamilies();

bool isMatchBrowserStore(std::string_view lowerPath);  // a row of isBrowserMatchers
bool isWinINetStore(std::string_view lowerPath);
bool isMatchMessengerStore(std::string_view lowerPath);
bool isMatchAppStoreArtifact(std::string_view lowerPath);
// The first AI store row whose substr the path contains.
std::optional<aiStore> isMatchAIStore(std::string_view lowerPath);

}  // namespace monitor
