/*
 * Reads a file's stamp through a handle opened only for its attributes: size, last write and
 * change times, volume serial number and file index. Links are followed and folders open too.
 * systemFileStamps hands out one process-wide instance.
 */
#include "platform/file_stamps.h"

#include "platform/windows/error_text.h"
#include "platform/windows/file_paths.h"
#include "platform/windows/file_times.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

class WindowsFileStamps : public FileStamps {
 public:
  base::Result<FileStamp> stat(const std::string& path) override {
    auto wpath = win::systemPath("stat", path);
    if (!wpath) return wpath.error();
    // Opened for its attributes alone, links followed, folders too.
    win::UniqueHandle h(::CreateFileW(wpath->c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return win::pathError("stat", path, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    // Two queries are needed because the change time is carried only in FILE_BASIC_INFO, while the
    // rest comes from the classic record.
    if (!::GetFileInformationByHandle(h.get(), &info) ||
        !::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof(basic))) {
      return win::pathError("stat", path, ::GetLastError());
    }
    FileStamp s;
    // Joined from two 32-bit halves: high 1 and low 0 give 4294967296 bytes.
    s.size =
        static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    s.modTime = win::timeOfFileTime(info.ftLastWriteTime);
    s.changeTime = win::timeOfFileTime(static_cast<uint64_t>(basic.ChangeTime.QuadPart));
    s.volume = info.dwVolumeSerialNumber;
    // The 64-bit index joins its two halves the same way; with the volume serial it names the file
    // on its volume.
    s.fileId = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return s;
  }
};

}  // namespace

FileStamps& systemFileStamps() {
  static WindowsFileStamps stamps;
  return stamps;
}

}  // namespace platform
