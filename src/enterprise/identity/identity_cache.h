// The identity cache: UPNs found by the waterfall, per user SID, in the
// machine-protected file "identity_cache.dpapi" of the product's
// machine-wide folder, so that later runs are cheap.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/time.h"

namespace enterprise {

class Context;

inline constexpr std::string_view kIdentityCacheFile = "identity_cache.dpapi";
inline constexpr int64_t kIdentityCacheVersion = 1;
// An entry older than this (strictly) is evicted.
inline constexpr base::Duration kIdentityCacheTTL = base::kHour * 24 * 30;

struct IdentityCacheEntry {
  std::string UPN;
  std::string ResolutionPath;  // "lsa_logon_session" or "wts_translatename"
  base::Time ResolvedAt;       // zero when not set
  std::string DeviceID;
  bool operator==(const IdentityCacheEntry&) const = default;
};

struct identityCacheFile {
  int64_t Version = kIdentityCacheVersion;
  std::map<std::string, IdentityCacheEntry> Entries;  // by SID
};

// The file's path; the folder is created (0755, parents too) each time.
// Error: "create cache dir %s: %w".
base::Result<std::string> identityCachePath();
// The document, or none for a missing or empty file. A file that does not
// unprotect, does not decode or has another version is deleted (logged) and
// gives none. Error: "read cache file: %w" for other read failures.
base::Result<std::optional<identityCacheFile>> readCacheFile(Context& cx);
// Compact JSON, protected, written to the path + ".tmp" (0600) and renamed.
base::Result<void> writeCacheFile(Context& cx, identityCacheFile doc);

// The valid entry of `sid`; an entry of another device (both ids non-empty)
// or older than 30 days is evicted and the file rewritten. Ages read the
// side's clock.
std::optional<IdentityCacheEntry> loadIdentityCache(Context& cx, const std::string& sid,
                                                    const std::string& deviceId);
// Stores or replaces the entry of `sid` (a zero `at` is now).
base::Result<void> saveIdentityCache(Context& cx, const std::string& sid, const std::string& upn,
                                     const std::string& path, base::Time at,
                                     const std::string& deviceId);

}  // namespace enterprise
