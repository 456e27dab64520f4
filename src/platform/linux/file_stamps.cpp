#include "platform/file_stamps.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/errno_text.h"

namespace platform {

namespace {

base::Time timeOf(const struct timespec& ts) { return base::Time::unix(ts.tv_sec, ts.tv_nsec); }

class LinuxFileStamps : public FileStamps {
 public:
  base::Result<FileStamp> stat(const std::string& path) override {
    // A path with a zero byte names no file (the system would cut it short).
    if (path.find('\0') != std::string::npos) return base::pathError("stat", path, EINVAL);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return base::pathError("stat", path, errno);
    FileStamp s;
    s.size = static_cast<int64_t>(st.st_size);
    s.modTime = timeOf(st.st_mtim);
    s.changeTime = timeOf(st.st_ctim);
    s.volume = static_cast<uint64_t>(st.st_dev);
    s.fileId = static_cast<uint64_t>(st.st_ino);
    return s;
  }
};

}  // namespace

FileStamps& systemFileStamps() {
  static LinuxFileStamps stamps;
  return stamps;
}

}  // namespace platform
