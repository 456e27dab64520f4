/*
 * Checks the ChildProcess launcher and its helpers: startChild, pipes, socket pairs, descriptor
 * passing and sealed memory files. A handle owns its child. Moving it hands the child over, and
 * destroying it, wait() or end() leaves neither process nor zombie. A child gets only the
 * descriptors it is handed, numbered from 3, and runs in its own process group.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace platform {
namespace {

// On a failed start it records a test failure and returns an empty handle, so the test can still
// run on.
ChildProcess startShell(const std::string& script, std::vector<int> descriptors = {}) {
  auto child = startChild({"/bin/sh", {"-c", script}, std::move(descriptors)});
  EXPECT_TRUE(child.ok()) << child.error().message();
  return child.ok() ? std::move(*child) : ChildProcess();
}

// Neither a process nor a zombie of ours is left under `pid`.
void expectGone(pid_t pid) {
  // ECHILD from a non-blocking wait means no unreaped child of ours; ESRCH from signal 0 means no
  // process at all.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// Everything `fd` gives until its writers have closed it.
std::string readToEnd(int fd) {
  // Each wait is bounded. A timeout returns what was read so far plus "<timed out>", so a hung
  // child fails the comparison instead of blocking the test.
  std::string out;
  char buf[256];
  for (;;) {
    Readable r{fd};
    auto w = waitReadable({&r, 1}, 10'000);
    if (!w || *w == 0) return out + "<timed out>";
    ReadResult got = readSome(fd, buf);
    // No data yet is retried; a read that gives no data otherwise is end of file.
    if (got.state == ReadResult::State::NothingYet) continue;
    if (!got.data()) return out;
    out.append(buf, got.bytes);
  }
}

// A child given an output of its own writes nothing where this process
// does, and reads nothing of this process's input.
TEST(ChildProcess, OutputOfItsOwn) {
  auto out = platform::pipe();
  ASSERT_TRUE(out);
  // The fourth field is the child's output. Both stdout and stderr reach it, and `cat` ends at
  // once, so the child's input is not this process's.
  auto child = startChild({"/bin/sh",
                           {"-c", "echo to-out; echo to-err >&2; cat; echo read-done"},
                           {},
                           out->writeEnd.get()});
  ASSERT_TRUE(child) << child.error().message();
  // Our copy of the write end must be closed, or the pipe never reaches end of file.
  out->writeEnd.reset();
  EXPECT_EQ(readToEnd(out->readEnd.get()), "to-out\nto-err\nread-done\n");
  EXPECT_EQ(child->wait().code, 0);
}

TEST(ChildProcess, DroppedHandleLeavesNeitherProcessNorZombie) {
  pid_t pid = -1;
  {
    ChildProcess outer;
    {
      ChildProcess child = startShell("exec sleep 30");
      pid = child.pid();
      ASSERT_GT(pid, 0);
      // A live child reports a nonzero resident size.
      EXPECT_GT(child.residentBytes(), 0u);
      outer = std::move(child);
    }
    // The moved-from handle owned nothing any more.
    EXPECT_EQ(::kill(pid, 0), 0);
  }
  // Destroying the handle that received the child ended and reaped it.
  expectGone(pid);
}

TEST(ChildProcess, ExitStatusSaysHowItEnded) {
  struct Row {
    const char* name;
    const char* script;
    bool endIt;  // end() rather than wait()
    int signal;
    int code;
  } rows[] = {
      {"exit status", "exit 3", false, 0, 3},
      {"its own signal", "kill -SEGV $$", false, SIGSEGV, 0},
      {"ended", "exec sleep 30", true, SIGKILL, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ChildProcess child = startShell(r.script);
    const pid_t pid = child.pid();
    // end() ends the child with SIGKILL; a shell killing itself with SIGSEGV reports that signal
    // and code 0.
    ExitStatus s = r.endIt ? child.end() : child.wait();
    EXPECT_EQ(s.signal, r.signal);
    EXPECT_EQ(s.code, r.code);
    EXPECT_EQ(s.exited(), r.signal == 0);
    EXPECT_EQ(s.killed(), r.signal == SIGKILL);
    // After wait() or end(), the handle owns nothing.
    EXPECT_FALSE(child);
    expectGone(pid);
  }
}

// The handed descriptors become 3 and 4 in the child, in the order given.
TEST(ChildProcess, GetsOnlyTheDescriptorsHandedToItInItsOwnGroup) {
  auto sock = socketPair();
  auto out = pipe();
  ASSERT_TRUE(sock.ok() && out.ok());
  // A descriptor that would be inherited if the launcher let it.
  ASSERT_EQ(::dup2(out->writeEnd.get(), 50), 50);
  ChildProcess child = startShell(
      "read line <&3; echo \"got $line\" >&4; "
      "if [ -e /proc/self/fd/50 ]; then echo 50 open >&4; else echo 50 closed >&4; fi",
      {sock->childEnd.get(), out->writeEnd.get()});
  ::close(50);
  // Our copies are closed so that the child alone holds the pipe's write end and the read sees end
  // of file.
  sock->childEnd.reset();
  out->writeEnd.reset();
  // The child leads a process group of its own.
  EXPECT_EQ(::getpgid(child.pid()), child.pid());
  ASSERT_TRUE(sendWithDescriptors(sock->parentEnd.get(), "hello\n"));
  EXPECT_EQ(readToEnd(out->readEnd.get()), "got hello\n50 closed\n");
  EXPECT_EQ(child.wait().code, 0);
}

TEST(ChildProcess, StartFailureNamesTheExecutable) {
  auto child = startChild({"/nonexistent/worker", {}, {}});
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error().message(), "spawn /nonexistent/worker: no such file or directory");
  EXPECT_TRUE(child.error().is(base::Code::kNotFound));
}

TEST(ChildProcess, SealedFileSentOverTheSocketReadsBackAndTakesNoWrite) {
  auto sock = socketPair();
  ASSERT_TRUE(sock.ok());
  auto file = sealedMemoryFile("test", "test file", "the document");
  ASSERT_TRUE(file.ok()) << file.error().message();
  const int fds[] = {file->get()};
  ASSERT_TRUE(sendWithDescriptors(sock->parentEnd.get(), "job", fds));
  // Only the received descriptor keeps the file open from here on.
  file->reset();

  char buf[16];
  std::vector<base::UniqueFd> got;
  ReadResult r = receiveWithDescriptors(sock->childEnd.get(), buf, got);
  ASSERT_TRUE(r.data());
  EXPECT_EQ(std::string(buf, r.bytes), "job");
  ASSERT_EQ(got.size(), 1u);
  // A received descriptor is close-on-exec, and the seal refuses writes to it.
  EXPECT_NE(::fcntl(got[0].get(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::write(got[0].get(), "x", 1), -1);
  MappedFile mapped(std::move(got[0]));
  ASSERT_TRUE(mapped.ok());
  EXPECT_EQ(mapped.bytes(), "the document");
}

}  // namespace
}  // namespace platform
