/*
 * Keeps a per-user count of speculative searches for the current UTC hour. The counts are loaded
 * lazily from a JSON file and rewritten after each increment. Every public call takes the budget's
 * mutex and runs ensureLoaded first, so the file is read once until resetSpeculativeRateLimitState
 * clears the state. A bucket from an earlier hour counts as zero and is replaced on the next
 * increment.
 */
#include "enterprise/mail/budget.h"

#include <optional>

#include "base/files.h"
#include "base/format.h"
#include "base/intmath.h"
#include "base/json/bind.h"
#include "base/json/time_value.h"
#include "base/log.h"
#include "enterprise/context.h"
#include "platform/folders.h"

namespace enterprise {

namespace {

// Buckets whose hour began longer ago than this are dropped at load.
constexpr base::Duration kBucketKept = base::kHour * 2;

// The file's form. windowStart is kept raw and read as a JSON time value
// (null or missing is the zero time, whose bucket the load drops).
struct bucketJSON {
  base::json::Value windowStart;
  int64_t count = 0;
  template <class V>
  void describe(V& v) {
    v.field("windowStart", windowStart);
    v.field("count", count);
  }
};
struct fileJSON {
  int64_t version = 0;
  std::optional<std::map<std::string, bucketJSON>> buckets;
  template <class V>
  void describe(V& v) {
    v.field("version", version);
    v.field("buckets", buckets);
  }
};

std::string secondsText(base::Time t) { return base::formatRFC3339(t, true, false); }

void loadSpeculativeRateLimitState(const base::Clock& clock, speculativeBudget& b) REQUIRES(b.mu) {
  // The state is reset and marked loaded before any read. Every early return below therefore
  // leaves an empty version-1 state that later calls do not reload.
  b.loaded = true;
  b.state = speculativeRateLimitFile{};
  auto path = speculativeRateLimitPath();
  if (!path) {
    base::log::printf(
        "[speculative_rate_limit] WARN: cannot resolve state path: %v; starting with empty state",
        path.error());
    return;
  }
  auto text = base::readFile(*path);
  if (!text) {
    // A missing file is the normal first run and is not logged.
    if (!text.error().is(base::Code::kNotFound)) {
      base::log::printf("[speculative_rate_limit] WARN: read failed: %v; starting with empty state",
                        text.error());
    }
    return;
  }
  fileJSON f;
  base::Result<void> decoded = base::json::decodeStrict(*text, f);
  std::map<std::string, speculativeRateLimitBucket> buckets;
  // A missing "buckets" member gives an empty map. A single windowStart that fails to decode as a
  // time fails the whole file.
  if (decoded && f.buckets) {
    for (const auto& [upn, b] : *f.buckets) {
      auto at = base::json::decodeTime(b.windowStart);
      if (!at) {
        decoded = base::Error(at.error());
        break;
      }
      buckets[upn] = speculativeRateLimitBucket{*at, b.count};
    }
  }
  // Only a file that fails to parse is deleted. The version mismatch below keeps the file, but the
  // next increment overwrites it with version 1 and the new bucket.
  if (!decoded) {
    base::log::printf(
        "[speculative_rate_limit] WARN: parse failed: %v; deleting corrupt file and starting with "
        "empty state",
        decoded.error());
    (void)platform::removeFile(*path);
    return;
  }
  if (f.version != 1) {
    base::log::printf(
        "[speculative_rate_limit] WARN: file version %d not supported (expected %d); starting with "
        "empty state",
        f.version, 1);
    return;
  }
  const base::Time now = clock.now();
  for (auto it = buckets.begin(); it != buckets.end();) {
    // The cutoff is strictly more than two hours: at 14:30 a 12:00 bucket is dropped, and at 14:00
    // a 12:00 bucket is kept.
    if (now.sub(it->second.windowStart) > kBucketKept) {
      it = buckets.erase(it);
    } else {
      ++it;
    }
  }
  b.state->buckets = std::move(buckets);
  base::log::printf("[speculative_rate_limit] loaded %d active bucket(s) from %s",
                    b.state->buckets.size(), *path);
}

void ensureLoaded(const base::Clock& clock, speculativeBudget& b) REQUIRES(b.mu) {
  if (!b.loaded) loadSpeculativeRateLimitState(clock, b);
}

// Two-space indent, keys in the record's order, UPNs ascending, no final
// line end.
base::Result<std::string> encodeState(const speculativeRateLimitFile& s) {
  std::string out = base::format("{\n  \"version\": %d,\n  \"buckets\": {", s.version);
  bool first = true;
  for (const auto& [upn, b] : s.buckets) {
    auto windowStart = base::formatJSONTime(b.windowStart, true);
    // A time that cannot be formatted fails the whole encoding, so no partial text reaches the
    // file.
    if (!windowStart) {
      return base::errorf("json: error calling MarshalJSON for type time.Time: %w",
                          windowStart.error());
    }
    out += first ? "\n    " : ",\n    ";
    first = false;
    base::json::appendQuoted(out, upn);
    out += ": {\n      \"windowStart\": ";
    base::json::appendQuoted(out, *windowStart);
    base::appendFormat(out, ",\n      \"count\": %d\n    }", b.count);
  }
  // With no buckets, first is still true and the text ends in "buckets": {} followed by the
  // closing brace. Otherwise the last bucket is followed by its own closing line.
  out += first ? "}\n}" : "\n  }\n}";
  return out;
}

base::Result<void> persistSpeculativeRateLimitState(speculativeBudget& b) REQUIRES(b.mu) {
  if (!b.state) return base::Error("persistSpeculativeRateLimitState: state is nil");
  auto path = speculativeRateLimitPath();
  if (!path) return path.error();
  auto text = encodeState(*b.state);
  if (!text) return base::errorf("marshal: %w", text.error());
  base::ReplaceStep failed{};
  // failed reports which step of the replacing write broke, and that step picks the error prefix.
  if (auto w = base::writeFileReplacing(*path, *text, &failed); !w) {
    return base::errorf(failed == base::ReplaceStep::Rename ? "rename: %w" : "write temp: %w",
                        w.error());
  }
  return base::success();
}

}  // namespace

base::Time topOfHour(base::Time t) { return t.truncate(base::kHour); }

base::Result<std::string> speculativeRateLimitPath() {
  std::string dir = platform::programDataDir();
  // The folder is created on every call, so each load and persist can rely on it existing.
  if (auto r = platform::makeDirAll(dir, 0755); !r) {
    return base::errorf("create rate-limit dir %s: %w", dir, r.error());
  }
  return platform::joinPath(dir, kSpeculativeRateLimitFile);
}

budgetCheck checkSpeculativeRateLimitBudget(Context& cx, const std::string& upn, int64_t limit) {
  // An empty UPN or a non-positive limit denies without touching the state.
  if (upn.empty() || limit <= 0) return budgetCheck{false, 0, limit};
  speculativeBudget& b = cx.budget;
  base::MutexLock lock(b.mu);
  ensureLoaded(cx.clock(), b);
  const base::Time window = topOfHour(cx.clock().now());
  auto it = b.state->buckets.find(upn);
  // No bucket, or one from an earlier hour, means nothing has been spent this hour. The stale
  // bucket is left for the increment to replace.
  if (it == b.state->buckets.end() || !it->second.windowStart.equal(window)) {
    return budgetCheck{true, 0, limit};
  }
  // Example: limit 3 with count 3 in this hour gives allowed false, count 3, limit 3.
  return budgetCheck{it->second.count < limit, it->second.count, limit};
}

void incrementSpeculativeRateLimitCount(Context& cx, const std::string& upn) {
  if (upn.empty()) return;
  speculativeBudget& budget = cx.budget;
  base::MutexLock lock(budget.mu);
  ensureLoaded(cx.clock(), budget);
  const base::Time window = topOfHour(cx.clock().now());
  // try_emplace creates an empty bucket for a new UPN, which the else branch then fills.
  auto [it, added] = budget.state->buckets.try_emplace(upn);
  speculativeRateLimitBucket& b = it->second;
  // A new or stale bucket restarts at 1 in the current hour; within the same hour, wrapAdd adds
  // one.
  if (!added && b.windowStart.equal(window)) {
    b.count = base::wrapAdd(b.count, 1);
  } else {
    b = speculativeRateLimitBucket{window, 1};
  }
  // The file is rewritten while the mutex is held. On failure the in-memory count stays, and the
  // next increment writes the whole state again.
  if (auto w = persistSpeculativeRateLimitState(budget); !w) {
    base::log::printf(
        "[speculative_rate_limit] WARN: persist failed after increment for UPN %s: %v (in-memory "
        "count is %d for "
        "window %s; will rewrite on next increment)",
        upn, w.error(), b.count, secondsText(window));
  }
}

void resetSpeculativeRateLimitState(Context& cx) {
  speculativeBudget& b = cx.budget;
  base::MutexLock lock(b.mu);
  // Clearing both makes the next call read the file again.
  b.loaded = false;
  b.state.reset();
}

}  // namespace enterprise
