#include "refdata/line_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/errno_text.h"
#include "base/files.h"

namespace refdata {

namespace {

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

base::Result<base::Time> readLineFile(
    const std::string& path, const std::function<void(int64_t, std::string_view)>& onLine) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::pathError("open", path, errno);
  FileCloser closer(fd);
  const auto mtime = base::fileModTime(fd, path);
  if (!mtime) return mtime.error();

  int64_t lineNo = 0;
  auto emit = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    onLine(++lineNo, line);
  };
  // `line` holds the start of the current line; it never grows past
  // kMaxLineBytes.
  std::string line;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::pathError("read", path, errno);
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    while (!chunk.empty()) {
      const size_t lf = chunk.find('\n');
      const std::string_view part = chunk.substr(0, lf);
      if (line.size() + part.size() >= kMaxLineBytes) return base::Error(std::string(kLineTooLong));
      if (lf == std::string_view::npos) {
        line.append(part);
        break;
      }
      if (line.empty()) {
        emit(part);
      } else {
        line.append(part);
        emit(line);
        line.clear();
      }
      chunk.remove_prefix(lf + 1);
    }
  }
  if (!line.empty()) emit(line);
  return *mtime;
}

}  // namespace refdata
