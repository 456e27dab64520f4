// Processes on Linux: a process is its /proc/PID folder.
#include "platform/processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/errno_text.h"
#include "base/format.h"
#include "base/unique_fd.h"
#include "platform/utf16.h"
#include "platform/windows_command_line.h"

namespace platform {

namespace {

// A counted string's Length is 16 bits of bytes.
constexpr size_t kMaxCommandLineUnits = 32767;

// The arguments as a Windows command line that splits back into them.
std::string commandLineOf(const std::string& nulSeparated) {
  std::vector<std::string> args;
  for (size_t start = 0; start < nulSeparated.size();) {
    size_t end = nulSeparated.find('\0', start);
    if (end == std::string::npos) end = nulSeparated.size();
    args.push_back(nulSeparated.substr(start, end - start));
    start = end + 1;
  }
  return joinCommandLine(args);
}

// The whole of `name` in the folder `dirfd`.
bool readAll(int dirfd, const char* name, std::string& out) {
  base::UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      fd.reset();
      errno = err;
      return n == 0;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

// /proc/PID, open while one question is asked.
class ProcFolder {
 public:
  explicit ProcFolder(uint32_t pid)
      : fd_(::open(base::format("/proc/%d", static_cast<int64_t>(pid)).c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  int fd() const { return fd_.get(); }

 private:
  base::UniqueFd fd_;
};

class LinuxProcesses final : public Processes {
 public:
  ProcessImage imagePath(uint32_t pid) override {
    ProcFolder proc(pid);
    if (proc.fd() < 0) return {};
    std::vector<char> buf(4096);
    for (;;) {
      ssize_t n = ::readlinkat(proc.fd(), "exe", buf.data(), buf.size());
      if (n < 0) return {ProcessImage::Status::Unreadable, ""};
      if (static_cast<size_t>(n) < buf.size()) {
        // Through UTF-16 as a Windows name comes: invalid bytes read as U+FFFD.
        return {ProcessImage::Status::Found,
                utf16ToString(utf16FromText(std::string_view(buf.data(), static_cast<size_t>(n))))};
      }
      buf.resize(buf.size() * 2);
    }
  }

  std::optional<std::string> packageFamily(uint32_t) override { return std::nullopt; }

  base::Result<std::string> commandLine(uint32_t pid) override {
    ProcFolder proc(pid);
    if (proc.fd() < 0) {
      return base::errorf("open /proc/%d: %s", static_cast<int64_t>(pid), base::errnoText(errno));
    }
    std::string cmdline;
    if (!readAll(proc.fd(), "cmdline", cmdline)) {
      return base::errorf("read /proc/%d/cmdline: %s", static_cast<int64_t>(pid),
                          base::errnoText(errno));
    }
    std::u16string units = utf16FromText(commandLineOf(cmdline));
    if (units.size() > kMaxCommandLineUnits) units.resize(kMaxCommandLineUnits);
    return utf16ToString(units);
  }
};

}  // namespace

Processes& systemProcesses() {
  static auto* p = new LinuxProcesses;
  return *p;
}

}  // namespace platform
