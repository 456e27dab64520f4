// Child processes on Windows. A child is known by its id; this process keeps
// the handle of each child it started until the child is reaped, and puts
// every child in one job that ends them all when this process ends (the
// parent-death signal's part). The descriptors a child is handed reach it
// through the C runtime's record of inherited descriptors (the one
// STARTUPINFO carries in lpReserved2): descriptor 3 + i is the i-th handed,
// each handle passed by the launch's handle list and nothing else.
//
// Killing is TerminateProcess; a child ended so reads as killed by SIGKILL,
// and one that ended by an exception the system raised reads as the signal
// that stands for it on Linux. Socket pairs with descriptors sent over them
// and sealed memory files are the worker protocol's, which is not built on
// Windows yet.
#include "platform/child_process.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "platform/windows/descriptors.h"
#include "platform/windows/error_text.h"
#include "platform/windows/exception_signals.h"
#include "platform/windows/not_available.h"
#include "platform/windows/process_launch.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows_command_line.h"

namespace platform {

namespace {

struct Child {
  win::UniqueHandle process;
  bool killed = false;  // TerminateProcess ended it
};

// The children started and not reaped yet.
class Children {
 public:
  void add(ProcessId pid, win::UniqueHandle process) {
    auto child = std::make_shared<Child>();
    child->process = std::move(process);
    std::lock_guard lock(mu_);
    children_[pid] = std::move(child);
  }
  std::shared_ptr<Child> find(ProcessId pid) {
    std::lock_guard lock(mu_);
    auto it = children_.find(pid);
    return it == children_.end() ? nullptr : it->second;
  }
  void remove(ProcessId pid) {
    std::lock_guard lock(mu_);
    children_.erase(pid);
  }
  void kill(ProcessId pid) {
    std::lock_guard lock(mu_);
    auto it = children_.find(pid);
    if (it == children_.end()) return;
    // Fails for a child that has ended already: it ended by itself.
    if (::TerminateProcess(it->second->process.get(), win::kKilledExitCode))
      it->second->killed = true;
  }

 private:
  std::mutex mu_;
  std::map<ProcessId, std::shared_ptr<Child>> children_;
};

Children& children() {
  static Children* c = new Children;  // never destroyed: children may outlive main
  return *c;
}

// The job of every child; null when it could not be made.
HANDLE childrenJob() {
  static HANDLE job = [] {
    auto j = win::killOnCloseJob();
    return j ? j->release() : nullptr;
  }();
  return job;
}

ExitStatus statusOf(DWORD code, bool killed) {
  if (killed && code == win::kKilledExitCode) return {9, 0};
  if (const int signal = win::signalOfException(code); signal != 0) return {signal, 0};
  return {0, static_cast<int>(code)};
}

// The C runtime's flags of an inherited descriptor.
constexpr unsigned char kRuntimeOpen = 0x01, kRuntimePipe = 0x08, kRuntimeDevice = 0x40;

unsigned char runtimeFlags(HANDLE h) {
  switch (::GetFileType(h)) {
    case FILE_TYPE_PIPE:
      return kRuntimeOpen | kRuntimePipe;
    case FILE_TYPE_CHAR:
      return kRuntimeOpen | kRuntimeDevice;
    default:
      return kRuntimeOpen;
  }
}

// The record of `handles` as descriptors 0, 1, ...: the count, a flags byte
// for each, then each handle, packed. A null handle is a descriptor not open.
std::vector<unsigned char> runtimeRecord(const std::vector<HANDLE>& handles) {
  const int count = static_cast<int>(handles.size());
  std::vector<unsigned char> out(sizeof(int) + handles.size() * (1 + sizeof(HANDLE)));
  std::memcpy(out.data(), &count, sizeof count);
  for (size_t i = 0; i < handles.size(); ++i) {
    const HANDLE h = handles[i] == nullptr ? INVALID_HANDLE_VALUE : handles[i];
    out[sizeof(int) + i] = handles[i] == nullptr ? 0 : runtimeFlags(h);
    std::memcpy(out.data() + sizeof(int) + handles.size() + i * sizeof(HANDLE), &h, sizeof h);
  }
  return out;
}

bool isPipe(HANDLE h) { return ::GetFileType(h) == FILE_TYPE_PIPE; }

}  // namespace

bool ExitStatus::killed() const { return signal == 9; }

ChildProcess::~ChildProcess() {
  if (pid_ > 0) end();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) end();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

void ChildProcess::kill() const {
  if (pid_ > 0) children().kill(pid_);
}

ExitStatus ChildProcess::wait() {
  if (pid_ <= 0) return {};
  const ProcessId pid = std::exchange(pid_, -1);
  std::shared_ptr<Child> child = children().find(pid);
  if (child == nullptr) return {};
  ExitStatus status;
  DWORD code = 0;
  if (::WaitForSingleObject(child->process.get(), INFINITE) == WAIT_OBJECT_0 &&
      ::GetExitCodeProcess(child->process.get(), &code)) {
    status = statusOf(code, child->killed);
  }
  children().remove(pid);
  return status;
}

ExitStatus ChildProcess::end() {
  kill();
  return wait();
}

uint64_t ChildProcess::residentBytes() const {
  if (pid_ <= 0) return 0;
  std::shared_ptr<Child> child = children().find(pid_);
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (child == nullptr ||
      !::K32GetProcessMemoryInfo(child->process.get(), &counters, sizeof counters)) {
    return 0;
  }
  return counters.WorkingSetSize;
}

base::Result<ChildProcess> startChild(const ChildLaunch& launch) {
  const auto failed = [&](const base::Error& cause) {
    return base::Error(base::format("spawn %s: %s", launch.path, cause.message()), cause.code());
  };
  // Every handle the child gets, as inheritable copies that go when the
  // start is done.
  std::vector<win::UniqueHandle> copies;
  const auto copyOf = [&](HANDLE h) -> base::Result<HANDLE> {
    auto copy = win::inheritableCopy(h);
    if (!copy) return copy.error();
    copies.push_back(std::move(*copy));
    return copies.back().get();
  };

  win::Launch l;
  std::vector<HANDLE> descriptors(3, nullptr);
  if (launch.output >= 0) {
    const HANDLE out = win::handleOf(launch.output);
    if (out == INVALID_HANDLE_VALUE) return failed(win::bareError(ERROR_INVALID_HANDLE));
    auto input = win::nullDevice(false);
    if (!input) return failed(input.error());
    auto output = copyOf(out);
    if (!output) return failed(output.error());
    l.input = input->get();
    l.output = l.error = *output;
    copies.push_back(std::move(*input));
    descriptors = {l.input, l.output, l.error};
  } else {
    // This process's own; none where it has none.
    HANDLE* std[] = {&l.input, &l.output, &l.error};
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
      const HANDLE h = ::GetStdHandle(which[i]);
      if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
      if (auto copy = copyOf(h)) *std[i] = *copy;
    }
  }
  for (int fd : launch.descriptors) {
    const HANDLE h = win::handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return failed(win::bareError(ERROR_INVALID_HANDLE));
    auto copy = copyOf(h);
    if (!copy) return failed(copy.error());
    descriptors.push_back(*copy);
    l.handles.push_back(*copy);
  }
  if (!launch.descriptors.empty() || launch.output >= 0) {
    l.runtimeDescriptors = runtimeRecord(descriptors);
  }

  std::vector<std::string> argv{launch.path};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  l.application = win::wide(launch.path);
  l.commandLine = win::wide(joinCommandLine(argv));
  // Its own group: the console's Ctrl-C reaches this process alone.
  l.creationFlags = CREATE_NEW_PROCESS_GROUP;
  l.job = childrenJob();
  auto started = win::launchProcess(l);
  if (!started) return failed(started.error());
  const auto pid = static_cast<ProcessId>(started->pid);
  children().add(pid, std::move(started->process));
  return ChildProcess(pid);
}

void killChild(ProcessId pid) { children().kill(pid); }

ProcessId currentProcessId() { return static_cast<ProcessId>(::GetCurrentProcessId()); }

base::Result<SocketPair> socketPair() {
  return base::errorf("socketpair: %w", win::notAvailableYet("a socket pair"));
}

base::Result<Pipe> pipe() {
  HANDLE readRaw = nullptr, writeRaw = nullptr;
  if (!::CreatePipe(&readRaw, &writeRaw, nullptr, 0)) return win::lastError("pipe");
  win::UniqueHandle readEnd(readRaw), writeEnd(writeRaw);
  // A read of an empty pipe answers at once.
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!::SetNamedPipeHandleState(readEnd.get(), &mode, nullptr, nullptr)) {
    return win::lastError("pipe");
  }
  auto r = win::descriptorOf(readEnd.release());
  if (!r) return base::errorf("pipe: %w", r.error());
  auto w = win::descriptorOf(writeEnd.release());
  if (!w) return base::errorf("pipe: %w", w.error());
  return Pipe{std::move(*r), std::move(*w)};
}

ReadResult readSome(int fd, std::span<char> into) {
  const HANDLE h = win::handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return {};
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(into.size(), 1u << 30));
  if (!::ReadFile(h, into.data(), want, &n, nullptr)) {
    switch (::GetLastError()) {
      case ERROR_NO_DATA:
        return {ReadResult::State::NothingYet, 0};
      case ERROR_BROKEN_PIPE:
      case ERROR_HANDLE_EOF:
        return {ReadResult::State::End, 0};
      default:
        return {};
    }
  }
  if (n == 0) {
    // A pipe's writer may write nothing; a file read at its end gives none.
    if (want > 0 && isPipe(h)) return {ReadResult::State::NothingYet, 0};
    return {want == 0 ? ReadResult::State::Data : ReadResult::State::End, 0};
  }
  return {ReadResult::State::Data, n};
}

ReadResult receiveWithDescriptors(int, std::span<char>, std::vector<base::UniqueFd>&) { return {}; }

bool sendWithDescriptors(int, std::string_view, std::span<const int>) { return false; }

base::Result<int> waitReadable(std::span<Readable> fds, int timeoutMs) {
  // Pipes have no wait of their own for data: they are looked at in short
  // slices until one has some, has ended or failed. Anything else reads at
  // once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int ready = 0;
    for (Readable& r : fds) {
      const HANDLE h = win::handleOf(r.fd);
      DWORD avail = 0;
      r.ready = h == INVALID_HANDLE_VALUE || !isPipe(h) ||
                !::PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) || avail > 0;
      if (r.ready) ++ready;
    }
    if (ready > 0 || std::chrono::steady_clock::now() >= deadline) return ready;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

base::Result<base::UniqueFd> sealedMemoryFile(const char*, std::string_view, std::string_view) {
  return base::errorf("memfd_create: %w", win::notAvailableYet("a sealed memory file"));
}

MappedFile::MappedFile(base::UniqueFd fd) {
  const HANDLE h = win::handleOf(fd.get());
  LARGE_INTEGER size{};
  if (h == INVALID_HANDLE_VALUE || !::GetFileSizeEx(h, &size) || size.QuadPart <= 0) return;
  win::UniqueHandle section(::CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!section) return;
  map_ = ::MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, 0);
  if (map_ == nullptr) return;
  size_ = static_cast<size_t>(size.QuadPart);
  ok_ = true;
}

MappedFile::~MappedFile() {
  if (ok_) ::UnmapViewOfFile(map_);
}

}  // namespace platform
