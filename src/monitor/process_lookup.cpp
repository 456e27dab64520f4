#include "monitor/process_lookup.h"

#include <memory>

#include "base/format.h"
#include "platform/processes.h"
#include "platform/utf16.h"

namespace monitor {

std::string monQueryImage(uint32_t pid) {
  auto opened = platform::processes()->open(pid, platform::kProcessQueryLimitedInformation);
  if (!opened) return base::format("<pid %d (exited/denied)>", static_cast<int64_t>(pid));
  std::unique_ptr<platform::ProcessHandle> process = std::move(*opened);
  uint32_t needed = 0;
  base::Result<std::u16string> name = process->fullImageName(kImageNameUnits, needed);
  if (!name && name.error().is(static_cast<int>(platform::kErrorInsufficientBuffer)) &&
      needed > kImageNameUnits) {
    name = process->fullImageName(needed, needed);
  }
  if (!name) return base::format("<pid %d (no image)>", static_cast<int64_t>(pid));
  return platform::utf16ToString(*name);
}

pkgIdent monQueryPackageFamily(uint32_t pid) {
  auto opened = platform::processes()->open(pid, platform::kProcessQueryLimitedInformation);
  if (!opened) return {};
  std::unique_ptr<platform::ProcessHandle> process = std::move(*opened);
  uint32_t length = 0;
  std::u16string buffer;
  const uint32_t first = process->packageFamilyName(length, buffer);
  if (first != platform::kErrorInsufficientBuffer || length == 0) return {};
  buffer.assign(length, u'\0');
  if (process->packageFamilyName(length, buffer) != platform::kResultSuccess) return {};
  return pkgIdent{platform::utf16ToString(buffer), true};
}

bool isImagePlaceholder(const std::string& image) { return image.rfind("<pid ", 0) == 0; }

std::string infoStealerMonitor::imageForPID(uint32_t pid) {
  {
    std::lock_guard lock(imgCacheMu);
    auto it = imgCache.find(pid);
    if (it != imgCache.end()) return it->second;
  }
  std::string image = monQueryImage(pid);
  cacheImg(pid, image);
  return image;
}

void infoStealerMonitor::cacheImg(uint32_t pid, const std::string& path) {
  std::lock_guard lock(imgCacheMu);
  if (imgCache.size() >= kImageCacheLimit && imgCache.find(pid) == imgCache.end()) {
    imgCache = {};
  }
  imgCache[pid] = path;
}

pkgIdent infoStealerMonitor::packageFamilyForPID(uint32_t pid) {
  {
    std::lock_guard lock(pkgCacheMu);
    auto it = pkgCache.find(pid);
    if (it != pkgCache.end()) return it->second;
  }
  pkgIdent answer = monQueryPackageFamily(pid);
  std::lock_guard lock(pkgCacheMu);
  if (pkgCache.size() >= kPackageCacheLimit && pkgCache.find(pid) == pkgCache.end()) {
    pkgCache = {};
  }
  pkgCache[pid] = answer;
  return answer;
}

void infoStealerMonitor::forgetImage(uint32_t pid) {
  std::lock_guard lock(imgCacheMu);
  imgCache.erase(pid);
}

void infoStealerMonitor::forgetPackage(uint32_t pid) {
  std::lock_guard lock(pkgCacheMu);
  pkgCache.erase(pid);
}

}  // namespace monitor
