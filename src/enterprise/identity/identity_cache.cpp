/*
 * Keeps a per-SID cache of resolved UPNs in one protected JSON file. readCacheFile and
 * writeCacheFile convert between the file form, which holds times as raw JSON values, and
 * identityCacheFile. They unprotect or protect the bytes with the context's data-protection
 * service. loadIdentityCache and saveIdentityCache each do a full read-modify-write while holding
 * identityCacheMu. Files that do not unprotect, do not decode or carry the wrong version are
 * deleted and treated as empty.
 */
#include "enterprise/identity/identity_cache.h"

#include "base/files.h"
#include "base/format.h"
#include "base/json/bind.h"
#include "base/json/time_value.h"
#include "base/log.h"
#include "enterprise/context.h"
#include "enterprise/secret.h"
#include "platform/folders.h"

namespace enterprise {

namespace {

// The file's form of an entry and of the document. ResolvedAt is kept raw
// and read as a JSON time value (null or missing is the zero time).
struct entryJSON {
  std::string UPN;
  std::string ResolutionPath;
  // Kept as an untyped value, so a null or missing time still decodes and the time can be parsed
  // on its own after the strict decode of the rest.
  base::json::Value ResolvedAt;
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

// The zero time (never made by a save, which stamps the current time) is
// written in UTC, as Go writes its zero time; any other in local time.
base::Result<std::string> timeText(base::Time t) { return base::formatJSONTime(t, t.isZero()); }

// A file that is already gone is not an error. Any other removal failure is only logged with the
// given format, and the caller carries on as if the cache were empty.
void removeCorrupt(const std::string& path, std::string_view failedFormat) {
  if (auto r = platform::removeFile(path); !r && !r.error().is(base::Code::kNotFound)) {
    base::log::printf(failedFormat, r.error());
  }
}

}  // namespace

base::Result<std::string> identityCachePath() {
  std::string dir = platform::programDataDir();
  // The folder is created on every call, so each read and write also ensures it exists. A failure
  // here aborts that read or write.
  if (auto r = platform::makeDirAll(dir, 0755); !r) {
    return base::errorf("create cache dir %s: %w", dir, r.error());
  }
  return platform::joinPath(dir, kIdentityCacheFile);
}

base::Result<std::optional<identityCacheFile>> readCacheFile(Context& cx) {
  auto path = identityCachePath();
  if (!path) return path.error();
  auto text = base::readFile(*path);
  if (!text) {
    if (text.error().is(base::Code::kNotFound)) return std::optional<identityCacheFile>();
    return base::errorf("read cache file: %w", text.error());
  }
  // An empty file counts as no cache rather than a corrupt one, so it is not deleted.
  if (text->empty()) return std::optional<identityCacheFile>();
  auto plain = unprotectSecret(*cx.env.dataProtection, *text);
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
    // One entry whose time fails to decode turns the whole document into a decode failure. The
    // file is then deleted below rather than partly kept.
    for (auto& [sid, e] : f.Entries) {
      auto at = base::json::decodeTime(e.ResolvedAt);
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
  // The version is checked only after a successful decode. A file with version 2, for example,
  // parses but is still deleted.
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

base::Result<void> writeCacheFile(Context& cx, identityCacheFile doc) {
  fileJSON f;
  f.Version = kIdentityCacheVersion;
  for (const auto& [sid, e] : doc.Entries) {
    auto at = timeText(e.ResolvedAt);
    if (!at) {
      // Wraps the time error in two layers, giving "marshal cache: json: error calling MarshalJSON
      // for type time.Time: <cause>".
      return base::errorf(
          "marshal cache: %w",
          base::errorf("json: error calling MarshalJSON for type time.Time: %w", at.error()));
    }
    f.Entries[sid] =
        entryJSON{e.UPN, e.ResolutionPath, base::json::Value(std::move(*at)), e.DeviceID};
  }
  auto json = base::json::tryEncode(f);
  if (!json) return base::errorf("marshal cache: %w", json.error());
  auto prot = protectSecret(*cx.env.dataProtection, *json);
  if (!prot) return base::errorf("DPAPI encrypt: %w", prot.error());
  auto path = identityCachePath();
  if (!path) return path.error();
  // writeFileReplacing sets this to the step that failed, which chooses between the rename message
  // and the temp-write message.
  base::ReplaceStep failed{};
  if (auto w = base::writeFileReplacing(*path, *prot, &failed); !w) {
    return base::errorf(failed == base::ReplaceStep::Rename ? "rename temp to cache file: %w"
                                                            : "write temp cache file: %w",
                        w.error());
  }
  return base::success();
}

std::optional<IdentityCacheEntry> loadIdentityCache(Context& cx, const std::string& sid,
                                                    const std::string& deviceId) {
  if (sid.empty()) return std::nullopt;
  // The lock spans the read and any eviction write, so a concurrent save cannot be lost between
  // them.
  base::MutexLock lock(cx.identityCacheMu);
  auto doc = readCacheFile(cx);
  if (!doc || !*doc) return std::nullopt;
  auto it = (*doc)->Entries.find(sid);
  if (it == (*doc)->Entries.end()) return std::nullopt;
  const IdentityCacheEntry e = it->second;
  bool evict = false;
  // A mismatch needs both ids set: an entry with no stored device id, or a caller passing none,
  // skips this test. A device mismatch is checked before age.
  if (!e.DeviceID.empty() && !deviceId.empty() && e.DeviceID != deviceId) {
    base::log::printf(
        "[identity_cache] WARN: deviceId mismatch for SID %s (cached=%s current=%s); evicting "
        "entry",
        sid, e.DeviceID, deviceId);
    evict = true;
  } else if (!e.ResolvedAt.isZero()) {
    const base::Duration age = cx.clock().now().sub(e.ResolvedAt);
    if (age > kIdentityCacheTTL) {
      base::log::printf(
          "[identity_cache] TTL expiry for SID %s (resolvedAt=%s age=%s); evicting entry", sid,
          base::formatRFC3339(e.ResolvedAt, false, false), age.round(base::kHour));
      evict = true;
    }
  }
  if (!evict) return e;
  (*doc)->Entries.erase(it);
  // The evicted entry is not returned, whether or not the rewrite succeeds.
  if (auto w = writeCacheFile(cx, std::move(**doc)); !w) {
    base::log::printf("[identity_cache] WARN: failed to persist eviction for SID %s: %v", sid,
                      w.error());
  }
  return std::nullopt;
}

base::Result<void> saveIdentityCache(Context& cx, const std::string& sid, const std::string& upn,
                                     const std::string& path, base::Time at,
                                     const std::string& deviceId) {
  if (sid.empty()) return base::Error("saveIdentityCache: empty SID");
  if (upn.empty())
    return base::Error("saveIdentityCache: empty UPN \u2014 refusing to cache no-resolution");
  if (at.isZero()) at = cx.clock().now();
  base::MutexLock lock(cx.identityCacheMu);
  auto read = readCacheFile(cx);
  identityCacheFile doc;
  // A read error starts from an empty document, just as a missing or corrupt file does, so the
  // write then holds only this entry.
  if (read && *read) doc = std::move(**read);
  doc.Entries[sid] = IdentityCacheEntry{upn, path, at, deviceId};
  if (auto w = writeCacheFile(cx, std::move(doc)); !w)
    return base::errorf("write cache: %w", w.error());
  base::log::printf("[identity_cache] saved entry for SID %s (upn=%s path=%s)", sid, upn, path);
  return base::success();
}

}  // namespace enterprise
