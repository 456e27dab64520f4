/*
 * Starts and owns child processes on Linux through posix_spawn, and moves bytes and descriptors
 * between processes. startChild renumbers the handed descriptors from 3, can point standard output
 * and error at one descriptor, and returns a ChildProcess that holds the pid until wait reaps it;
 * destruction or move-assignment kills and reaps any child still held. Pipes, socket pairs,
 * readSome and the descriptor-passing send and receive all report reads through readOutcome, and
 * every descriptor they create is close-on-exec. MappedFile keeps a read-only private mapping of a
 * whole file.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/errno_text.h"
#include "base/format.h"
#include "platform/memory_file.h"

extern char** environ;

namespace platform {

namespace {

// The descriptors a child may be sent with one message.
constexpr size_t kMaxSentFds = 4;

// A signal death fills signal and a normal exit fills code; any other status leaves both at their
// defaults.
ExitStatus statusOf(int status) {
  ExitStatus s;
  if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    s.code = WEXITSTATUS(status);
  }
  return s;
}

// Must run right after the read that gave n, since a negative n is classified by errno.
ReadResult readOutcome(ssize_t n) {
  if (n > 0) return {ReadResult::State::Data, static_cast<size_t>(n)};
  if (n == 0) return {ReadResult::State::End, 0};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadResult::State::NothingYet, 0};
  return {ReadResult::State::Failed, 0};
}

// The file actions and attributes of one start, destroyed on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

// Only a SIGKILL death counts, whether it came from kill(), end() or elsewhere.
bool ExitStatus::killed() const { return signal == SIGKILL; }

// A pid of 0 or below means no child is held, so a moved-from or already waited-for object does
// nothing here.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) end();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

// The child held so far is killed and reaped before the other's is taken, so none is left
// unreaped.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) end();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

void ChildProcess::kill() const {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

ExitStatus ChildProcess::wait() {
  if (pid_ <= 0) return {};
  int status = 0;
  // Retries a wait interrupted by a signal; any other failure leaves status 0, which statusOf
  // reads as exit code 0.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      status = 0;
      break;
    }
  }
  pid_ = -1;
  return statusOf(status);
}

ExitStatus ChildProcess::end() {
  kill();
  return wait();
}

uint64_t ChildProcess::residentBytes() const {
  if (pid_ <= 0) return 0;
  char path[64];
  // statm gives sizes in pages, resident second; a resident count of 2500 with 4096-byte pages
  // gives 10,240,000 bytes. Any failure to open, read or parse gives 0.
  std::snprintf(path, sizeof(path), "/proc/%d/statm", static_cast<int>(pid_));
  base::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  char buf[128];
  ssize_t n = ::read(fd.get(), buf, sizeof(buf) - 1);
  if (n <= 0) return 0;
  buf[n] = '\0';
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(buf, "%llu %llu", &size, &resident) != 2) return 0;
  return static_cast<uint64_t>(resident) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

base::Result<ChildProcess> startChild(const ChildLaunch& launch) {
  // Handed descriptors become 3, 4, ... in order; with two of them afterTargets is 5 and the
  // copies are placed at 10 or above.
  const int firstTarget = 3;
  const int afterTargets = firstTarget + static_cast<int>(launch.descriptors.size());
  // Each handed descriptor is first copied above the numbers it goes to, so
  // that one dup2 in the child cannot overwrite another's source. The
  // copies are close-on-exec; the dup2 gives the child its own without.
  std::vector<base::UniqueFd> sources;
  for (int fd : launch.descriptors) {
    base::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, std::max(afterTargets, 10)));
    if (!copy) return base::errnoError(base::format("spawn %s", launch.path), errno);
    sources.push_back(std::move(copy));
  }
  base::UniqueFd output;
  if (launch.output >= 0) {
    output.reset(::fcntl(launch.output, F_DUPFD_CLOEXEC, std::max(afterTargets, 10)));
    if (!output) return base::errnoError(base::format("spawn %s", launch.path), errno);
  }

  SpawnSetup setup;
  // File actions run in the order added, so the dup2s to the targets and to 1 and 2 happen before
  // the close from afterTargets upward, which also closes the copies.
  for (size_t i = 0; i < sources.size(); ++i) {
    posix_spawn_file_actions_adddup2(&setup.actions, sources[i].get(),
                                     firstTarget + static_cast<int>(i));
  }
  if (output) {
    // With an output descriptor, standard input reads /dev/null and standard output and error both
    // go to it; without one the child keeps this process's 0, 1 and 2.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, output.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, output.get(), 2);
  }
  // Nothing else of this process (listeners, connections, files) goes along.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, afterTargets);

  // The child starts with no blocked signals and every catchable signal at its default action;
  // KILL and STOP are taken out since their handling cannot change. Process group 0 gives the
  // child a new group of its own.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  // argv[0] is the launch path, then the launch arguments and a null end; the strings stay alive
  // in args until posix_spawn returns.
  std::vector<std::string> args;
  args.push_back(launch.path);
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, launch.path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  // posix_spawn returns the error number rather than setting errno, so rc names the failure.
  if (rc != 0) return base::errnoError(base::format("spawn %s", launch.path), rc);
  return ChildProcess(pid);
}

void killChild(pid_t pid) {
  if (pid > 0) ::kill(pid, SIGKILL);
}

pid_t currentProcessId() { return ::getpid(); }

base::Result<SocketPair> socketPair() {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    return base::errnoError("socketpair", errno);
  }
  return SocketPair{base::UniqueFd(sv[0]), base::UniqueFd(sv[1])};
}

base::Result<Pipe> pipe() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return base::errnoError("pipe", errno);
  // Only the read end is made non-blocking, so readSome on it reports NothingYet instead of
  // waiting.
  Pipe out{base::UniqueFd(p[0]), base::UniqueFd(p[1])};
  ::fcntl(out.readEnd.get(), F_SETFL, O_NONBLOCK);
  return out;
}

ReadResult readSome(int fd, std::span<char> into) {
  for (;;) {
    const ssize_t n = ::read(fd, into.data(), into.size());
    // Only an interrupted read is retried; every other outcome reaches readOutcome while errno is
    // still the read's.
    if (n < 0 && errno == EINTR) continue;
    return readOutcome(n);
  }
}

ReadResult receiveWithDescriptors(int sock, std::span<char> into,
                                  std::vector<base::UniqueFd>& fds) {
  for (;;) {
    iovec iov{into.data(), into.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(kMaxSentFds * sizeof(int))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    // MSG_CMSG_CLOEXEC makes every received descriptor close-on-exec; the control buffer has room
    // for kMaxSentFds.
    const ssize_t n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The count comes from the message length less its header: two descriptors make 8 bytes of
        // data and a count of 2. Each is appended to fds, which owns it from then on.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int got = -1;
          std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
          fds.emplace_back(got);
        }
      }
    }
    return readOutcome(n);
  }
}

bool sendWithDescriptors(int sock, std::string_view data, std::span<const int> fds) {
  // More than kMaxSentFds descriptors are refused before anything is sent.
  if (fds.size() > kMaxSentFds) return false;
  bool first = true;
  while (!data.empty()) {
    iovec iov{const_cast<char*>(data.data()), data.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(kMaxSentFds * sizeof(int))];
    // Descriptors ride only on the first sendmsg; if the kernel takes part of the data, the rest
    // goes in later calls without them.
    if (first && !fds.empty()) {
      std::memset(control, 0, sizeof(control));
      msg.msg_control = control;
      msg.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
      std::memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
    }
    // MSG_NOSIGNAL turns a closed peer into a failed send rather than a SIGPIPE.
    const ssize_t n = ::sendmsg(sock, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    first = false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

base::Result<int> waitReadable(std::span<Readable> fds, int timeoutMs) {
  constexpr size_t kMaxWaited = 8;
  pollfd pf[kMaxWaited];
  // Only the first eight entries are watched; the ready flags of any beyond are left as they were.
  const size_t n = std::min(fds.size(), kMaxWaited);
  for (size_t i = 0; i < n; ++i) pf[i] = {fds[i].fd, POLLIN, 0};
  const int rc = ::poll(pf, static_cast<nfds_t>(n), timeoutMs);
  if (rc < 0) {
    // An interrupted poll returns 0, like a timeout, and leaves every ready flag untouched.
    if (errno == EINTR) return 0;
    return base::errnoError("poll", errno);
  }
  // Any returned event counts as ready, hang-up and error included, so the caller's next read sees
  // the end or the failure.
  for (size_t i = 0; i < n; ++i) fds[i].ready = pf[i].revents != 0;
  return rc;
}

base::Result<base::UniqueFd> sealedMemoryFile(const char* name, std::string_view what,
                                              std::string_view bytes) {
  // The first failing step of create, append and seal gives the error.
  auto file = MemoryFileWriter::create(name, what);
  if (!file) return file.error();
  if (auto w = file->append(bytes); !w) return w.error();
  return file->seal();
}

MappedFile::MappedFile(base::UniqueFd fd) {
  struct stat sb {};
  // A file that cannot be stat'ed or is empty stays unmapped with ok_ false, since mmap takes no
  // zero length.
  if (::fstat(fd.get(), &sb) == 0 && sb.st_size > 0) {
    size_ = static_cast<size_t>(sb.st_size);
    // The mapping stays valid after fd closes at the end of this constructor; the destructor
    // unmaps only when ok_ is set.
    map_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    ok_ = map_ != MAP_FAILED;
    if (!ok_) {
      map_ = nullptr;
      size_ = 0;
    }
  }
}

MappedFile::~MappedFile() {
  if (ok_) ::munmap(map_, size_);
}

}  // namespace platform
