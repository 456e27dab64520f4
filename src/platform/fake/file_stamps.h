// A file-stamp fake for tests: answers from a table per path (exact text)
// and records every call.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_stamps.h"

namespace platform::fake {

class FakeFileStamps : public FileStamps {
 public:
  // Stamps by path; a path not in the table fails as a missing file does
  // ("stat PATH: no such file or directory").
  void set(const std::string& path, FileStamp stamp);
  void remove(const std::string& path);
  std::optional<base::Error> statError;  // every stat fails with it

  base::Result<FileStamp> stat(const std::string& path) override;

  std::vector<std::string> calls() const;  // the paths asked for, in order

 private:
  mutable std::mutex mu_;
  std::map<std::string, FileStamp> stamps_;
  std::vector<std::string> calls_;
};

}  // namespace platform::fake
