#include "platform/child_process.h"

#include "platform/windows/not_available.h"

namespace platform {

bool ExitStatus::killed() const { return signal == 9; }

ChildProcess::~ChildProcess() {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  pid_ = other.pid_;
  other.pid_ = -1;
  return *this;
}
void ChildProcess::kill() const {}
ExitStatus ChildProcess::wait() {
  pid_ = -1;
  return {};
}
ExitStatus ChildProcess::end() { return wait(); }
uint64_t ChildProcess::residentBytes() const { return 0; }

base::Result<ChildProcess> startChild(const ChildLaunch&) {
  return win::notAvailableYet("child processes");
}
void killChild(ProcessId) {}
ProcessId currentProcessId() { return 0; }
base::Result<SocketPair> socketPair() { return win::notAvailableYet("socket pairs"); }
base::Result<Pipe> pipe() { return win::notAvailableYet("pipes"); }
ReadResult readSome(int, std::span<char>) { return {}; }
ReadResult receiveWithDescriptors(int, std::span<char>, std::vector<base::UniqueFd>&) { return {}; }
bool sendWithDescriptors(int, std::string_view, std::span<const int>) { return false; }
base::Result<int> waitReadable(std::span<Readable>, int) {
  return win::notAvailableYet("waiting on descriptors");
}
base::Result<base::UniqueFd> sealedMemoryFile(const char*, std::string_view, std::string_view) {
  return win::notAvailableYet("memory files");
}
MappedFile::MappedFile(base::UniqueFd) {}
MappedFile::~MappedFile() {}

}  // namespace platform
