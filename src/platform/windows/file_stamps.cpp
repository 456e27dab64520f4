#include "platform/file_stamps.h"

#include "platform/windows/not_available.h"

namespace platform {

namespace {

class WindowsFileStamps : public FileStamps {
 public:
  base::Result<FileStamp> stat(const std::string&) override {
    return win::notAvailableYet("file stamps");
  }
};

}  // namespace

FileStamps& systemFileStamps() {
  static WindowsFileStamps stamps;
  return stamps;
}

}  // namespace platform
