/*
 * Answers stat from a path table guarded by mu_, recording each asked path first.
 */
#include "platform/fake/file_stamps.h"

#include <cerrno>

#include "base/errno_text.h"
#include "base/format.h"

namespace platform::fake {

void FakeFileStamps::set(const std::string& path, FileStamp stamp) {
  std::lock_guard lock(mu_);
  stamps_[path] = stamp;
}

void FakeFileStamps::remove(const std::string& path) {
  std::lock_guard lock(mu_);
  stamps_.erase(path);
}

base::Result<FileStamp> FakeFileStamps::stat(const std::string& path) {
  std::lock_guard lock(mu_);
  calls_.push_back(path);
  // The switch beats the table, and the path is already recorded.
  if (statError) return *statError;
  auto it = stamps_.find(path);
  if (it == stamps_.end()) {
    // An unknown path fails like a missing file, with ENOENT.
    return base::pathError("stat", path, ENOENT);
  }
  return it->second;
}

std::vector<std::string> FakeFileStamps::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace platform::fake
