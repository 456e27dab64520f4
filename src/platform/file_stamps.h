// What identifies a file's present content without reading it: its size,
// modification and change times, and its identity on its volume (device and
// inode here; volume serial number and file index on Windows).
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/time.h"

namespace platform {

struct FileStamp {
  int64_t size = 0;
  base::Time modTime;
  base::Time changeTime;  // status change (metadata or content)
  uint64_t volume = 0;
  uint64_t fileId = 0;
  bool operator==(const FileStamp&) const = default;
};

class FileStamps {
 public:
  virtual ~FileStamps() = default;
  // The stamp of the file at `path` (symbolic links followed). Errors read
  // "stat PATH: CAUSE" with the system's error text.
  virtual base::Result<FileStamp> stat(const std::string& path) = 0;
};

// This machine's file stamps (stat).
FileStamps& systemFileStamps();

}  // namespace platform
