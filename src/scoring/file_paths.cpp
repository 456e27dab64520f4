/*
 * Brings file paths into one comparable form and tests them against trusted prefixes. The path and
 * each prefix both go through normalizeFilePath, so slash style and letter case never affect the
 * match.
 */
#include "scoring/file_paths.h"

#include "base/strings.h"

namespace scoring {

std::string normalizeFilePath(std::string_view p) {
  std::string s(p);
  for (char& ch : s) {
    if (ch == '\\') ch = '/';
  }
  s = base::toLower(s);
  // Example: "/C:\Users" becomes "/c:/users" and then "c:/users".
  if (s.size() >= 3 && s[0] == '/' && s[2] == ':') s.erase(0, 1);
  return s;
}

bool isTrustedFilePath(std::string_view decodedPath, std::span<const std::string> prefixes) {
  if (prefixes.empty() || decodedPath.empty()) return false;
  const std::string path = normalizeFilePath(decodedPath);
  for (const auto& prefix : prefixes) {
    if (prefix.empty()) continue;
    // This is a plain string prefix test, so the prefix "c:/data" also admits "c:/database".
    if (path.starts_with(normalizeFilePath(prefix))) return true;
  }
  return false;
}

std::string extensionAfterLastDot(std::string_view s) {
  const size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) return {};
  return base::toLower(s.substr(dot + 1));
}

}  // namespace scoring
