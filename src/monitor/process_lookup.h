// The image path, package family and command line of a process as the
// monitor asks for them: through the platform's process inspection, the
// image and the package family once per process id, the answers kept in two
// caches.
//
// A process that cannot be opened has the image "<pid %d (exited/denied)>",
// one whose image name cannot be read "<pid %d (no image)>"; placeholders
// are cached like paths. A failed package query counts as not packaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "platform/processes.h"

namespace monitor {

// Each cache is dropped whole when a new process id would pass this.
inline constexpr size_t kImageCacheLimit = 16384;
inline constexpr size_t kPackageCacheLimit = 16384;

// A package identity of a process.
struct pkgIdent {
  std::string family;
  bool packaged = false;
};

// The image path of a process, or its placeholder.
std::string monQueryImage(platform::Processes& processes, uint32_t pid);
pkgIdent monQueryPackageFamily(platform::Processes& processes, uint32_t pid);
// Whether an image answer is a placeholder ("<pid ...").
bool isImagePlaceholder(const std::string& image);

// One per monitor. No lock is held while the platform is asked.
class ProcessLookup {
 public:
  explicit ProcessLookup(platform::Processes& processes) : processes_(processes) {}
  ProcessLookup(const ProcessLookup&) = delete;
  ProcessLookup& operator=(const ProcessLookup&) = delete;

  // From the cache, or queried and cached (placeholders included).
  std::string imageForPID(uint32_t pid);
  // Stores `path` for `pid`; a new id finds a full cache dropped whole first.
  void cacheImg(uint32_t pid, const std::string& path);
  // A new holder of `pid` started: its image is queried afresh and cached,
  // or, when the process is already gone, the earlier holder's is forgotten.
  void refreshImage(uint32_t pid);
  // From the cache, or queried and cached.
  pkgIdent packageFamilyForPID(uint32_t pid);
  // A new holder of `pid` started: the earlier holder's answer goes.
  void forgetPackage(uint32_t pid);
  // Read afresh each time.
  base::Result<std::string> commandLine(uint32_t pid);

  size_t cachedImages() const;
  size_t cachedPackages() const;

 private:
  platform::Processes& processes_;
  mutable base::Mutex imgCacheMu_;
  std::unordered_map<uint32_t, std::string> imgCache_ GUARDED_BY(imgCacheMu_);
  mutable base::Mutex pkgCacheMu_;
  std::unordered_map<uint32_t, pkgIdent> pkgCache_ GUARDED_BY(pkgCacheMu_);
};

}  // namespace monitor
