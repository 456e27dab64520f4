/*
 * Runs one command from a fixed folder as a child process, with standard input and error on
 * /dev/null, collecting its standard output through a pipe against a deadline read from an
 * injected clock. output checks the folder and the name, then run spawns the child in a process
 * group of its own. It drains the non-blocking read end in short poll slices until end-of-file,
 * then waits for the exit status. At the deadline it kills the group and reaps the child.
 * systemCommands builds one shared instance over an empty folder, so on Linux every call fails
 * before anything is spawned.
 */
#include "platform/system_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/errno_text.h"
#include "base/format.h"

extern char** environ;

namespace platform {

namespace {

base::Error notStarted(std::string_view name, std::string_view why) {
  return base::Error(base::format("exec: %q: cannot be started: %s", name, why),
                     base::Code::kCommandNotStarted);
}

// Accepts a single path component only: "ls" passes, while "", ".", "..", "bin/ls" and any name
// holding a NUL are refused, so the joined path stays inside folder_ and cannot be cut short at a
// NUL in the C string.
bool bareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// `folder` with its trailing slashes dropped ("/" stays).
std::string withoutTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Go's ProcessState.String for a finished command that did not succeed.
base::Error exitError(int status) {
  // A death by signal reads "signal: " plus strsignal's text with its first letter lowered, so a
  // text starting "Killed" becomes "signal: killed".
  if (WIFSIGNALED(status)) {
    std::string sig = ::strsignal(WTERMSIG(status));
    if (!sig.empty() && sig[0] >= 'A' && sig[0] <= 'Z')
      sig[0] = static_cast<char>(sig[0] - 'A' + 'a');
    return base::Error("signal: " + sig, base::Code::kCommandExitStatus);
  }
  return base::Error(base::format("exit status %d", WEXITSTATUS(status)),
                     base::Code::kCommandExitStatus);
}

class FolderCommands final : public SystemCommands {
 public:
  // The folder is trimmed once here, so the join in output adds exactly one slash: "/usr/bin//"
  // gives "/usr/bin/NAME".
  FolderCommands(std::string folder, const base::Clock& clock)
      : folder_(withoutTrailingSlashes(std::move(folder))), clock_(clock) {}

  base::Result<std::string> output(std::string_view name, const std::vector<std::string>& args,
                                   base::Duration limit) override {
    // This is the path every call takes on the machine's own instance, whose folder is empty.
    if (folder_.empty()) return notStarted(name, "no system folder is set");
    if (!bareName(name)) return notStarted(name, "not a command name");
    return run(folder_ + "/" + std::string(name), args, limit);
  }

 private:
  base::Result<std::string> run(const std::string& path, const std::vector<std::string>& args,
                                base::Duration limit) {
    int fds[2];
    // Both ends are close-on-exec; the child still gets the write end as its descriptor 1 through
    // dup2, whose copy does not keep that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return base::errorf("pipe: %s", base::errnoText(errno));
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attr);
    // A group of its own, so that the limit ends whatever it started too.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid its group id, so -pid at the deadline names the whole group.
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    // argv[0] is the full path; the c_str pointers stay valid because path and args outlive the
    // spawn call.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence errnoText(rc) below.
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    // The parent's write end is already closed at this point, so read reports end-of-file once the
    // child and everything it started have closed theirs.
    if (rc != 0) {
      ::close(fds[0]);
      return base::Error(base::format("fork/exec %s: %s", path, base::errnoText(rc)),
                         base::Code::kCommandNotStarted);
    }
    // Non-blocking, so the inner read loop stops at an empty pipe instead of blocking past the
    // deadline.
    int rd = fds[0];
    ::fcntl(rd, F_SETFL, ::fcntl(rd, F_GETFL) | O_NONBLOCK);

    // limit counts nanoseconds, the same unit as monoNanos; the slice arithmetic below divides by
    // 1'000'000 to get milliseconds.
    const int64_t deadline = clock_.monoNanos() + limit.count();
    std::string out;
    bool eof = false;
    int status = 0;
    for (;;) {
      int64_t remaining = deadline - clock_.monoNanos();
      // The group is killed first, then the pid itself. waitpid, retried on EINTR, reaps the child
      // so it leaves no zombie before the pipe is closed.
      if (remaining <= 0) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(rd);
        return base::Error("context deadline exceeded", base::Code::kDeadlineExceeded);
      }
      // Short slices, so that the limit is checked against the clock often.
      int sliceMs = static_cast<int>(std::clamp<int64_t>(remaining / 1'000'000, 1, 20));
      if (!eof) {
        pollfd p{rd, POLLIN, 0};
        ::poll(&p, 1, sliceMs);
        char buf[4096];
        for (;;) {
          ssize_t n = ::read(rd, buf, sizeof buf);
          if (n > 0) {
            // Past kCommandOutputCap, room is 0: bytes are still read, so the child never stalls
            // on a full pipe, but they are dropped.
            size_t room = kCommandOutputCap - std::min(out.size(), kCommandOutputCap);
            out.append(buf, std::min(static_cast<size_t>(n), room));
            continue;
          }
          // n == 0 marks end-of-file; EINTR retries the read; any other failure, such as an empty
          // non-blocking pipe, ends this round.
          if (n == 0) eof = true;
          if (n < 0 && errno == EINTR) continue;
          break;
        }
        // Back to the deadline check after every read round.
        continue;
      }
      // After end-of-file, the child is polled without blocking; 0 means it still runs, and poll
      // with no descriptors sleeps one slice.
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) break;
      if (w < 0 && errno != EINTR) break;
      ::poll(nullptr, 0, sliceMs);
    }
    ::close(rd);
    // A non-zero exit or a death by signal discards the captured output.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return exitError(status);
    return out;
  }

  const std::string folder_;
  // Held by reference; the caller keeps the clock alive for the object's whole life.
  const base::Clock& clock_;
};

}  // namespace

std::shared_ptr<SystemCommands> newFolderCommands(std::string folder, const base::Clock& clock) {
  return std::make_shared<FolderCommands>(std::move(folder), clock);
}

// A function-local static, built once on first use; its empty folder makes every output call fail
// as not started.
SystemCommands& systemCommands() {
  static const std::shared_ptr<SystemCommands> commands =
      newFolderCommands({}, base::systemClock());
  return *commands;
}

}  // namespace platform
