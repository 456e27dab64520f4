// The image path and package family of a process, as the monitor asks for
// them: through the platform's process inspection, one query per process id,
// the answers kept in the monitor's two caches.
//
// A process that cannot be opened has the image "<pid %d (exited/denied)>",
// one whose image name cannot be read "<pid %d (no image)>"; placeholders
// are cached like paths. A failed package query counts as not packaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/monitor.h"

namespace monitor {

// Each cache is dropped whole when a new process id would pass this.
inline constexpr size_t kImageCacheLimit = 16384;
inline constexpr size_t kPackageCacheLimit = 16384;
// The buffer of the first image-name query, in UTF-16 units.
inline constexpr uint32_t kImageNameUnits = 260;

// Opens the process for limited query and reads its full image name in
// Win32 form; a buffer that is too small is tried once more at the size the
// name needs.
std::string monQueryImage(uint32_t pid);
// The package family by the two-call protocol: 15700 first means not
// packaged, 122 with a length a second call with that many units.
pkgIdent monQueryPackageFamily(uint32_t pid);
// Whether an image answer is a placeholder ("<pid ...").
bool isImagePlaceholder(const std::string& image);

}  // namespace monitor
