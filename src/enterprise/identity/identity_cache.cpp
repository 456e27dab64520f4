#include "enterprise/identity/identity_cache.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/errno_text.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "enterprise/secret.h"
#include "platform/folders.h"

namespace enterprise {

namespace {

std::mutex identityCacheMu;

// Go's zero time as its JSON form writes it.
constexpr std::string_view kZeroTimeText = "0001-01-01T00:00:00Z";

// The file's form of an entry and of the document.
struct entryJSON {
  std::string UPN;
  std::string ResolutionPath;
  std::string ResolvedAt;
  std::string DeviceID;

  template <class V>
  void describe(V& v) {
    v.field("upn", UPN);
    v.field("resolutionPath", ResolutionPath);
    v.field("resolvedAt", ResolvedAt);
    v.field("deviceId", DeviceID);
  }
};
struct fileJSON {
  int64_t Version = 0;
  std::map<std::string, entryJSON> Entries;

  template <class V>
  void describe(V& v) {
    v.field("version", Version);
    v.field("entries", Entries);
  }
};

std::string timeText(base::Time t) {
  return t.isZero() ? std::string(kZeroTimeText) : base::formatRFC3339(t, false, true);
}

base::Result<base::Time> timeFromText(const std::string& s) {
  if (s.empty() || s == kZeroTimeText) return base::Time{};
  return base::parseRFC3339(s);
}

void removeCorrupt(const std::string& path, std::string_view failedFormat) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    base::log::printf(failedFormat, base::pathError("remove", path, errno));
  }
}

// Go's Duration.Round(time.Hour): halves away from zero.
base::Duration roundToHour(base::Duration d) {
  constexpr int64_t kHour = 3'600'000'000'000;
  int64_t q = d.count() / kHour;
  int64_t r = d.count() % kHour;
  if (r >= kHour / 2) ++q;
  if (r <= -kHour / 2) --q;
  return base::Duration(q * kHour);
}

}  // namespace

base::Result<std::string> identityCachePath() {
  std::string dir = platform::programDataDir();
  if (auto r = platform::makeDirAll(dir, 0755); !r) {
    return base::errorf("create cache dir %s: %w", dir, r.error());
  }
  return platform::joinPath(dir, kIdentityCacheFile);
}

base::Result<std::optional<identityCacheFile>> readCacheFile() {
  auto path = identityCachePath();
  if (!path) return path.error();
  auto text = base::readFile(*path);
  if (!text) {
    if (text.error().is(ENOENT)) return std::optional<identityCacheFile>();
    return base::errorf("read cache file: %w", text.error());
  }
  if (text->empty()) return std::optional<identityCacheFile>();
  auto plain = unprotectSecret(*text);
  if (!plain) {
    base::log::printf(
        "[identity_cache] WARN: DPAPI decrypt failed (file=%s, err=%v); deleting corrupt cache",
        *path, plain.error());
    removeCorrupt(*path, "[identity_cache] WARN: failed to delete corrupt cache file: %v");
    return std::optional<identityCacheFile>();
  }
  fileJSON f;
  identityCacheFile doc;
  auto decoded = base::json::decodeStrict(*plain, f);
  if (decoded) {
    for (auto& [sid, e] : f.Entries) {
      auto at = timeFromText(e.ResolvedAt);
      if (!at) {
        decoded = base::Error(at.error());
        break;
      }
      doc.Entries[sid] = IdentityCacheEntry{e.UPN, e.ResolutionPath, *at, e.DeviceID};
    }
  }
  if (!decoded) {
    base::log::printf(
        "[identity_cache] WARN: cache JSON parse failed (file=%s, err=%v); deleting corrupt cache",
        *path, decoded.error());
    removeCorrupt(*path, "[identity_cache] WARN: failed to delete corrupt cache file: %v");
    return std::optional<identityCacheFile>();
  }
  if (f.Version != kIdentityCacheVersion) {
    base::log::printf(
        "[identity_cache] WARN: cache schema version %d not supported (expected %d); deleting and "
        "starting fresh",
        f.Version, kIdentityCacheVersion);
    removeCorrupt(*path, "[identity_cache] WARN: failed to delete unsupported cache file: %v");
    return std::optional<identityCacheFile>();
  }
  doc.Version = f.Version;
  return std::optional<identityCacheFile>(std::move(doc));
}

base::Result<void> writeCacheFile(identityCacheFile doc) {
  fileJSON f;
  f.Version = kIdentityCacheVersion;
  for (const auto& [sid, e] : doc.Entries) {
    f.Entries[sid] = entryJSON{e.UPN, e.ResolutionPath, timeText(e.ResolvedAt), e.DeviceID};
  }
  auto json = base::json::tryEncode(f);
  if (!json) return base::errorf("marshal cache: %w", json.error());
  auto prot = protectSecret(*json);
  if (!prot) return base::errorf("DPAPI encrypt: %w", prot.error());
  auto path = identityCachePath();
  if (!path) return path.error();
  const std::string tmp = *path + ".tmp";
  ::unlink(tmp.c_str());  // a leftover of another owner or mode is not reused
  if (auto w = base::writeFileOwnerOnly(tmp, *prot); !w) {
    ::unlink(tmp.c_str());
    return base::errorf("write temp cache file: %w", w.error());
  }
  if (::rename(tmp.c_str(), path->c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return base::errorf(
        "rename temp to cache file: %w",
        base::Error(base::format("rename %s %s: %s", tmp, *path, base::errnoText(err)), err));
  }
  return base::success();
}

std::optional<IdentityCacheEntry> loadIdentityCache(const std::string& sid,
                                                    const std::string& deviceId,
                                                    const base::Clock& clock) {
  if (sid.empty()) return std::nullopt;
  std::lock_guard lock(identityCacheMu);
  auto doc = readCacheFile();
  if (!doc || !*doc) return std::nullopt;
  auto it = (*doc)->Entries.find(sid);
  if (it == (*doc)->Entries.end()) return std::nullopt;
  const IdentityCacheEntry e = it->second;
  bool evict = false;
  if (!e.DeviceID.empty() && !deviceId.empty() && e.DeviceID != deviceId) {
    base::log::printf(
        "[identity_cache] WARN: deviceId mismatch for SID %s (cached=%s current=%s); evicting "
        "entry",
        sid, e.DeviceID, deviceId);
    evict = true;
  } else if (!e.ResolvedAt.isZero()) {
    base::Duration age = clock.now() - e.ResolvedAt;
    if (age > kIdentityCacheTTL) {
      base::log::printf(
          "[identity_cache] TTL expiry for SID %s (resolvedAt=%s age=%s); evicting entry", sid,
          base::formatRFC3339(e.ResolvedAt, false, false), roundToHour(age));
      evict = true;
    }
  }
  if (!evict) return e;
  (*doc)->Entries.erase(it);
  if (auto w = writeCacheFile(std::move(**doc)); !w) {
    base::log::printf("[identity_cache] WARN: failed to persist eviction for SID %s: %v", sid,
                      w.error());
  }
  return std::nullopt;
}

base::Result<void> saveIdentityCache(const std::string& sid, const std::string& upn,
                                     const std::string& path, base::Time at,
                                     const std::string& deviceId, const base::Clock& clock) {
  if (sid.empty()) return base::Error("saveIdentityCache: empty SID");
  if (upn.empty())
    return base::Error("saveIdentityCache: empty UPN \u2014 refusing to cache no-resolution");
  if (at.isZero()) at = clock.now();
  std::lock_guard lock(identityCacheMu);
  auto read = readCacheFile();
  identityCacheFile doc;
  if (read && *read) doc = std::move(**read);
  doc.Entries[sid] = IdentityCacheEntry{upn, path, at, deviceId};
  if (auto w = writeCacheFile(std::move(doc)); !w)
    return base::errorf("write cache: %w", w.error());
  base::log::printf("[identity_cache] saved entry for SID %s (upn=%s path=%s)", sid, upn, path);
  return base::success();
}

}  // namespace enterprise
