/*
 * Keeps the current policy as a shared, immutable snapshot and reloads it from its file when the
 * file's modification time moves past the one recorded with that snapshot. load copies the path,
 * reads the text with readWithModTime, decodes it and passes the record to install. install swaps
 * the pointer and the time together under mu_, and get and modTime read them under the same lock.
 * The path has a lock of its own. A jthread started by startWatching runs checkOnce on a
 * clock-paced loop until stopWatching or the destructor stops it.
 */
#include "records/policy_holder.h"

#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "base/log.h"

namespace records {

namespace {

// Keeps the text and the time from the same read together, so install records the time of the text
// it decodes.
struct FileText {
  std::string text;
  base::Time modTime;
};

// Opens the file, takes its modification time from the open file, then reads
// it whole. A save that lands after the time was taken is newer than the
// recorded time, so the watcher picks it up on its next check.
base::Result<FileText> readWithModTime(const std::string& path) {
  FileText out;
  auto modTime = base::readFileChunks(path, [&](std::string_view chunk) -> base::Result<void> {
    out.text.append(chunk);
    return base::success();
  });
  if (!modTime) return modTime.error();
  out.modTime = *modTime;
  return out;
}

}  // namespace

// Starting from a snapshot of a default Policy means get() returns a non-null pointer even before
// any load.
policyHolder::policyHolder(const base::Clock& clock) : clock_(clock), p_(snapshotOf(Policy{})) {}

// The watcher's loop calls back into this object, so it is stopped and joined before the members
// go away.
policyHolder::~policyHolder() { stopWatching(); }

void policyHolder::setPath(std::string path) {
  base::MutexLock lock(pathMu_);
  path_ = std::move(path);
}

std::string policyHolder::path() const {
  base::MutexLock lock(pathMu_);
  return path_;
}

std::shared_ptr<const Policy> policyHolder::get() const {
  base::MutexLock lock(mu_);
  return p_;
}

base::Time policyHolder::modTime() const {
  base::MutexLock lock(mu_);
  return mt_;
}

base::Result<void> policyHolder::load() {
  const std::string file = path();
  auto read = readWithModTime(file);
  if (!read) return read.error();
  auto decoded = decodePolicy(read->text);
  if (!decoded) return decoded.error();
  install(std::move(*decoded), read->modTime);
  return base::success();
}

void policyHolder::install(Policy p, base::Time mt) {
  // The snapshot is built before mu_ is taken, so readers wait only for the swap.
  auto fresh = snapshotOf(std::move(p));
  base::MutexLock lock(mu_);
  p_ = std::move(fresh);
  mt_ = mt;
}

bool policyHolder::checkOnce() {
  const std::string file = path();
  auto fileTime = base::fileModTime(file);
  // For example, with mt_ at 100, a file time of 100 returns false and 105 loads; a zero mt_ lets
  // any later time load.
  if (!fileTime || *fileTime <= modTime()) return false;
  // A failed load leaves mt_ as it was, so the same file is tried again on the next tick.
  if (!load()) return false;
  base::log::printf("reloaded policy: %s", file);
  return true;
}

void policyHolder::watch(std::stop_token stop) {
  base::runEvery(clock_, kPolicyCheckInterval, stop, [this] { checkOnce(); });
}

void policyHolder::startWatching() {
  base::MutexLock lock(watcherMu_);
  // Joining the old thread first keeps at most one loop running.
  if (watcher_.joinable()) {
    watcher_.request_stop();
    watcher_.join();
  }
  watcher_ = std::jthread([this](std::stop_token stop) { watch(stop); });
}

void policyHolder::stopWatching() {
  base::MutexLock lock(watcherMu_);
  if (watcher_.joinable()) {
    watcher_.request_stop();
    watcher_.join();
  }
}

}  // namespace records
