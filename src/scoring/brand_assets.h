// Brand asset hosts: their normal form and the allow-token test.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace scoring {

// The asset host as blank-separated lower-case words ("www." dropped; "-",
// "_" and "." become blanks).
std::string normalizeAssetHost(std::string_view assetHost);

// Whether one of the (trimmed, lower-cased, non-empty) tokens occurs in the
// normalised asset host.
bool isBrandAssetAllowed(std::string_view assetHost, std::span<const std::string> allowTokens);

}  // namespace scoring
