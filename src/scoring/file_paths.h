// Local file paths in comparable form, the trusted-folder test, and file
// extensions.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace scoring {

// A path in comparable form: back-slashes as slashes, lower case, and the
// slash before a drive letter ("/C:/...") dropped.
std::string normalizeFilePath(std::string_view p);

// Whether the normalised path begins with one of the normalised, non-empty
// prefixes (a plain prefix test).
bool isTrustedFilePath(std::string_view decodedPath, std::span<const std::string> prefixes);

// The text after the last "." of s (a dot in a folder name counts),
// lower-cased; empty when s has no ".".
std::string extensionAfterLastDot(std::string_view s);

}  // namespace scoring
