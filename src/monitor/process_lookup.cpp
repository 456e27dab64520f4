/*
 * Answers the image path and package family of a process id through platform::Processes, each
 * through its own mutex-guarded cache. A lookup checks the cache, queries the platform without a
 * lock and stores the answer. When an id is reused, refreshImage and forgetPackage replace or drop
 * its entry. Command lines are read afresh each time.
 */
#include "monitor/process_lookup.h"

#include <optional>
#include <utility>

#include "base/format.h"

namespace monitor {

std::string monQueryImage(platform::Processes& processes, uint32_t pid) {
  platform::ProcessImage image = processes.imagePath(pid);
  // Only Found returns the path; NotOpened and any other status fall through to the
  // "exited/denied" placeholder.
  switch (image.status) {
    case platform::ProcessImage::Status::Found:
      return image.path;
    case platform::ProcessImage::Status::Unreadable:
      return base::format("<pid %d (no image)>", static_cast<int64_t>(pid));
    case platform::ProcessImage::Status::NotOpened:
      break;
  }
  return base::format("<pid %d (exited/denied)>", static_cast<int64_t>(pid));
}

pkgIdent monQueryPackageFamily(platform::Processes& processes, uint32_t pid) {
  std::optional<std::string> family = processes.packageFamily(pid);
  // A failed query gives family "" with packaged false.
  if (!family) return {};
  return pkgIdent{std::move(*family), true};
}

// rfind anchored at position 0 is a prefix test.
bool isImagePlaceholder(const std::string& image) { return image.rfind("<pid ", 0) == 0; }

std::string ProcessLookup::imageForPID(uint32_t pid) {
  {
    base::MutexLock lock(imgCacheMu_);
    auto it = imgCache_.find(pid);
    if (it != imgCache_.end()) return it->second;
  }
  // The lock is released for the query, so two threads may query the same id; the later store
  // wins.
  std::string image = monQueryImage(processes_, pid);
  cacheImg(pid, image);
  return image;
}

void ProcessLookup::cacheImg(uint32_t pid, const std::string& path) {
  base::MutexLock lock(imgCacheMu_);
  // Updating an id already cached never clears. A new id at the limit clears everything, so 16384
  // entries plus a new pid leaves 1.
  if (imgCache_.size() >= kImageCacheLimit && imgCache_.find(pid) == imgCache_.end()) {
    imgCache_ = {};
  }
  imgCache_[pid] = path;
}

void ProcessLookup::refreshImage(uint32_t pid) {
  std::string image = monQueryImage(processes_, pid);
  // A placeholder from the refresh is not cached but the old entry erased, so the next imageForPID
  // queries again.
  if (!isImagePlaceholder(image)) {
    cacheImg(pid, image);
    return;
  }
  base::MutexLock lock(imgCacheMu_);
  imgCache_.erase(pid);
}

pkgIdent ProcessLookup::packageFamilyForPID(uint32_t pid) {
  {
    base::MutexLock lock(pkgCacheMu_);
    auto it = pkgCache_.find(pid);
    if (it != pkgCache_.end()) return it->second;
  }
  pkgIdent answer = monQueryPackageFamily(processes_, pid);
  base::MutexLock lock(pkgCacheMu_);
  // Same whole-cache drop as cacheImg, applied to package answers.
  if (pkgCache_.size() >= kPackageCacheLimit && pkgCache_.find(pid) == pkgCache_.end()) {
    pkgCache_ = {};
  }
  pkgCache_[pid] = answer;
  return answer;
}

void ProcessLookup::forgetPackage(uint32_t pid) {
  base::MutexLock lock(pkgCacheMu_);
  pkgCache_.erase(pid);
}

base::Result<std::string> ProcessLookup::commandLine(uint32_t pid) {
  return processes_.commandLine(pid);
}

size_t ProcessLookup::cachedImages() const {
  base::MutexLock lock(imgCacheMu_);
  return imgCache_.size();
}

size_t ProcessLookup::cachedPackages() const {
  base::MutexLock lock(pkgCacheMu_);
  return pkgCache_.size();
}

}  // namespace monitor
