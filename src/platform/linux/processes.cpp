// Processes on Linux: a process is its /proc/PID folder, held open from
// open() on, so that every answer is about the process that was opened (a
// process that has ended answers ESRCH, not a later holder of its id).
#include "platform/processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/errno_text.h"
#include "base/format.h"
#include "platform/linux/process_wide.h"
#include "platform/utf16.h"
#include "platform/windows_command_line.h"

namespace platform {

namespace {

// Where the environment block, the process parameters and the command line
// lie in the memory image made for a process.
constexpr uint64_t kPebAddress = 0x10000;
constexpr uint64_t kParametersAddress = 0x20000;
constexpr uint64_t kCommandLineAddress = 0x30000;
constexpr uint64_t kStillActive = 259;
constexpr uint32_t kStatusProcessIsTerminating = 0xC000010A;
constexpr size_t kMaxCommandLineUnits = 32767;  // a counted string's Length is 16 bits

void putU64(std::string& mem, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) mem[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putU16(std::string& mem, size_t at, uint16_t v) {
  mem[at] = static_cast<char>(v & 0xFF);
  mem[at + 1] = static_cast<char>(v >> 8);
}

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

class LinuxProcess final : public ProcessHandle {
 public:
  LinuxProcess(int dirfd, uint32_t pid) : dirfd_(dirfd), pid_(pid) {}
  ~LinuxProcess() override { ::close(dirfd_); }
  LinuxProcess(const LinuxProcess&) = delete;
  LinuxProcess& operator=(const LinuxProcess&) = delete;

  base::Result<std::u16string> fullImageName(uint32_t capacity, uint32_t& needed) override {
    needed = 0;
    std::vector<char> buf(4096);
    for (;;) {
      ssize_t n = ::readlinkat(dirfd_, "exe", buf.data(), buf.size());
      if (n < 0) return base::errorf("QueryFullProcessImageName: %s", base::errnoText(errno));
      if (static_cast<size_t>(n) < buf.size()) {
        std::u16string name = utf16FromText(std::string_view(buf.data(), static_cast<size_t>(n)));
        if (name.size() + 1 > capacity) {
          needed = static_cast<uint32_t>(name.size() + 1);
          return base::Error("The data area passed to a system call is too small.",
                             static_cast<int>(kErrorInsufficientBuffer));
        }
        return name;
      }
      buf.resize(buf.size() * 2);
    }
  }

  uint32_t packageFamilyName(uint32_t& length, std::u16string&) override {
    length = 0;
    return kAppModelErrorNoPackage;
  }

  uint32_t basicInformation(ProcessBasicInformation& out) override {
    if (!readImage()) return kStatusProcessIsTerminating;
    out = ProcessBasicInformation{};
    out.ExitStatus = kStillActive;
    out.PebBaseAddress = kPebAddress;
    out.UniqueProcessId = pid_;
    out.InheritedFromUniqueProcessId = parent_;
    return 0;
  }

  base::Result<std::string> readMemory(uint64_t address, size_t count) override {
    if (!readImage()) return base::errorf("ReadProcessMemory: %s", base::errnoText(ESRCH));
    if (address < kPebAddress || address - kPebAddress > image_.size() ||
        count > image_.size() - (address - kPebAddress)) {
      return base::Error(
          "ReadProcessMemory: Only part of a ReadProcessMemory or WriteProcessMemory request "
          "was completed.");
    }
    return image_.substr(static_cast<size_t>(address - kPebAddress), count);
  }

 private:
  // Reads /proc/PID/cmdline and the parent once and lays out the memory
  // image: the environment block, the process parameters, the command line.
  bool readImage() {
    if (read_) return ok_;
    read_ = true;
    std::string cmdline;
    if (!readAll("cmdline", cmdline)) return false;
    std::string status;
    if (readAll("status", status)) {
      size_t at = status.find("\nPPid:");
      if (at != std::string::npos) parent_ = std::strtoull(status.c_str() + at + 6, nullptr, 10);
    }
    std::u16string units = utf16FromText(commandLineOf(cmdline));
    if (units.size() > kMaxCommandLineUnits) units.resize(kMaxCommandLineUnits);
    image_.assign(kCommandLineAddress - kPebAddress + units.size() * 2, '\0');
    putU64(image_, 0x20, kParametersAddress);
    const size_t params = kParametersAddress - kPebAddress;
    putU16(image_, params + 0x70, static_cast<uint16_t>(units.size() * 2));
    putU16(image_, params + 0x72, static_cast<uint16_t>(units.size() * 2));
    putU64(image_, params + 0x78, kCommandLineAddress);
    const size_t line = kCommandLineAddress - kPebAddress;
    for (size_t i = 0; i < units.size(); ++i) putU16(image_, line + 2 * i, units[i]);
    ok_ = true;
    return true;
  }

  bool readAll(const char* name, std::string& out) {
    int fd = ::openat(dirfd_, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd);
        return n == 0;
      }
      out.append(buf, static_cast<size_t>(n));
    }
  }

  int dirfd_;
  uint32_t pid_;
  uint64_t parent_ = 0;
  bool read_ = false;
  bool ok_ = false;
  std::string image_;  // starts at kPebAddress
};

class LinuxProcesses final : public Processes {
 public:
  base::Result<std::unique_ptr<ProcessHandle>> open(uint32_t pid, uint32_t) override {
    const std::string path = base::format("/proc/%d", static_cast<int64_t>(pid));
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return base::errorf("OpenProcess: %s", base::errnoText(errno));
    return std::unique_ptr<ProcessHandle>(std::make_unique<LinuxProcess>(fd, pid));
  }
};

std::shared_ptr<Processes> makeProcesses() { return std::make_shared<LinuxProcesses>(); }

detail::ProcessWide<Processes>& current() {
  static detail::ProcessWide<Processes> p(&makeProcesses);
  return p;
}

}  // namespace

std::shared_ptr<Processes> processes() { return current().get(); }

std::shared_ptr<Processes> setProcesses(std::shared_ptr<Processes> p) {
  return current().set(std::move(p));
}

}  // namespace platform
