/*
 * Turns an asset host into blank-separated lower-case words and tests it against allow tokens by
 * plain substring search. isBrandAssetAllowed normalises the host once, while each token is only
 * trimmed and lower-cased.
 */
#include "scoring/brand_assets.h"

#include "base/strings.h"

namespace scoring {

std::string normalizeAssetHost(std::string_view assetHost) {
  std::string a = base::toLower(base::trimSpace(assetHost));
  if (a.empty()) return a;
  if (a.starts_with("www.")) a.erase(0, 4);
  for (char& ch : a) {
    if (ch == '-' || ch == '_' || ch == '.') ch = ' ';
  }
  std::string out;
  for (auto word : base::fields(a)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

bool isBrandAssetAllowed(std::string_view assetHost, std::span<const std::string> allowTokens) {
  if (allowTokens.empty()) return false;
  const std::string norm = normalizeAssetHost(assetHost);
  if (norm.empty()) return false;
  for (const auto& token : allowTokens) {
    const std::string t = base::toLower(base::trimSpace(token));
    if (t.empty()) continue;
    if (norm.find(t) != std::string::npos) return true;
  }
  return false;
}

}  // namespace scoring
