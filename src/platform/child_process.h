// Child processes that the agent starts and talks to (the PDF workers):
// starting one with the descriptors it is handed, owning it until it has
// been reaped, what the agent reads of it, and the descriptors that pass
// between the two (a socket pair and a pipe, descriptors sent over the
// socket, sealed memory files, read-only mappings). What the child gives up
// is platform/sandbox.h.
//
// Errors carry the condition of the system's error number and its text in
// the message ("spawn PATH: no such file or directory", kNotFound).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"

namespace platform {

// A process id.
using ProcessId = pid_t;

struct ChildLaunch;

// How a child ended. A wait that failed reads as an exit with status 0.
struct ExitStatus {
  int signal = 0;  // the signal that ended it; 0 when it exited
  int code = 0;    // its exit status, when it exited
  bool exited() const { return signal == 0; }
  // It was killed outright (SIGKILL: by another process, or by the system
  // when memory ran out), not ended by a crash of its own.
  bool killed() const;
};

// A started child, owned: dropping the handle of a child that has not been
// reaped kills it (SIGKILL) and reaps it, so that it leaves neither a
// process nor a zombie.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Its process id; -1 once reaped (or for none).
  ProcessId pid() const { return pid_; }
  explicit operator bool() const { return pid_ > 0; }

  // Sends it SIGKILL; it stays to be reaped.
  void kill() const;
  // Waits until it has ended and reaps it (a signal that interrupts the
  // wait does not end it); the handle holds none afterwards.
  ExitStatus wait();
  // kill, then wait.
  ExitStatus end();

  // Its resident size in bytes; 0 when it cannot be read.
  uint64_t residentBytes() const;

 private:
  friend base::Result<ChildProcess> startChild(const ChildLaunch& launch);
  explicit ChildProcess(ProcessId pid) : pid_(pid) {}
  ProcessId pid_ = -1;
};

// What to start.
struct ChildLaunch {
  std::string path;               // the executable, also its argv[0]
  std::vector<std::string> args;  // the arguments after argv[0]
  // The child's descriptor 3 + i is descriptors[i]; no other descriptor
  // goes along.
  std::vector<int> descriptors;
  // -1: the child's standard input, output and error are this process's.
  // Else its standard output and error are this descriptor (a pipe this
  // process reads, say) and its standard input is /dev/null, so that the
  // child never writes where this process does.
  int output = -1;
};

// Starts the child with this process's environment, in a process group of
// its own (a console's Ctrl-C reaches this process, which ends its
// children itself), with no signal blocked and every signal's default
// action. The child's parent-death signal follows the thread that starts
// it: start children from a thread that lives as long as they should.
// Error: "spawn PATH: CAUSE".
base::Result<ChildProcess> startChild(const ChildLaunch& launch);

// Sends SIGKILL to the child `pid`, which must not have been reaped yet
// (one whose handle another thread holds).
void killChild(ProcessId pid);

// The id of this process (what a child is told of its parent).
ProcessId currentProcessId();

// A connected pair of local stream sockets, both close-on-exec. Error:
// "socketpair: CAUSE".
struct SocketPair {
  base::UniqueFd parentEnd;
  base::UniqueFd childEnd;
};
base::Result<SocketPair> socketPair();

// A pipe, both ends close-on-exec, the read end non-blocking. Error:
// "pipe: CAUSE".
struct Pipe {
  base::UniqueFd readEnd;
  base::UniqueFd writeEnd;
};
base::Result<Pipe> pipe();

// What one read gave: bytes, the end of the stream (the writer has closed
// it), nothing yet (a non-blocking descriptor with nothing to read), or a
// failure. A signal that interrupts the read does not end it.
struct ReadResult {
  enum class State { Data, End, NothingYet, Failed };
  State state = State::Failed;
  size_t bytes = 0;
  bool data() const { return state == State::Data; }
};
ReadResult readSome(int fd, std::span<char> into);

// As readSome, taking the descriptors that ride with the bytes (received
// close-on-exec) into `fds`.
ReadResult receiveWithDescriptors(int sock, std::span<char> into, std::vector<base::UniqueFd>& fds);

// Sends all of `data` (never raising SIGPIPE), and `fds` (at most 4) with
// its first byte. False when the peer is gone or `fds` are too many.
bool sendWithDescriptors(int sock, std::string_view data, std::span<const int> fds = {});

// One descriptor to wait on; `ready` is set when it can be read, has ended
// or failed.
struct Readable {
  int fd = -1;
  bool ready = false;
};
// Waits until one of `fds` is ready or `timeoutMs` has passed (0: looks
// without waiting); how many are ready. A signal that interrupts the wait
// gives 0, as a time-out does. Error: "poll: CAUSE".
base::Result<int> waitReadable(std::span<Readable> fds, int timeoutMs);

// `bytes` as a sealed memory file named `name` (close-on-exec; no write,
// grow or shrink once made), to hand to a child; `what` names it in the
// errors: "memfd_create: CAUSE", "write WHAT: CAUSE".
base::Result<base::UniqueFd> sealedMemoryFile(const char* name, std::string_view what,
                                              std::string_view bytes);

// A file a child was handed, mapped read-only; the mapping ends with the
// object.
class MappedFile {
 public:
  // Takes the descriptor, which is closed once mapped. An empty mapping
  // when the file is empty or cannot be mapped.
  explicit MappedFile(base::UniqueFd fd);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool ok() const { return ok_; }
  std::string_view bytes() const { return {static_cast<const char*>(map_), size_}; }

 private:
  void* map_ = nullptr;
  size_t size_ = 0;
  bool ok_ = false;
};

}  // namespace platform
