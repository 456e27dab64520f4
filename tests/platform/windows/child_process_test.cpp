// Child processes: this test executable started again as the child, with
// descriptors handed to it, its output on a pipe, and the ways it can end.
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

// The children's side.

void writeFd(int fd, std::string_view text) {
  (void)::_write(fd, text.data(), static_cast<unsigned>(text.size()));
}

// Descriptor 3 is what it was handed, 4 is not open, its input is at its
// end at once; its output goes where it was sent.
TEST(WindowsChildProcessChild, DISABLED_UsesItsDescriptors) {
  // Descriptor 3 is the handed pipe's write end, and the parent expects exactly "three" there.
  writeFd(3, "three");
  char c;
  // Input is at its end at once, so _read returns 0, which the parent expects as "input 0".
  const int in = ::_read(0, &c, 1);
  // _get_osfhandle returns -1 for a descriptor that is not open.
  writeFd(1, base::format("out; input %d; fd 4 %s\n", in,
                          ::_get_osfhandle(4) == -1 ? "closed" : "open"));
  ::ExitProcess(::_get_osfhandle(3) == -1 ? 2 : 0);
}

TEST(WindowsChildProcessChild, DISABLED_ExitsWith7) { ::ExitProcess(7); }

TEST(WindowsChildProcessChild, DISABLED_Crashes) {
  // No debugger or error box for the crash (wine starts its debugger).
  ::SetErrorMode(SEM_NOGPFAULTERRORBOX);
  // The volatile pointer keeps the write through null from being dropped, so the child really
  // faults.
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

// Sleeps 60 s, so each test that uses it must end the child itself.
TEST(WindowsChildProcessChild, DISABLED_Sleeps) { ::Sleep(60000); }

// The parent's side.

// A launch of the child test `test`, its output thrown away.
ChildLaunch childLaunch(const char* test, std::vector<std::string> more = {}) {
  // Opened once and shared by every launch. It is the default output, so the child's test output
  // is dropped.
  static const int discard = ::_wopen(L"NUL", _O_WRONLY | _O_BINARY);
  ChildLaunch l;
  l.output = discard;
  l.path = win::narrow(wintest::testExecutable());
  // The child runs this same executable, filtered to one disabled child test, which gtest then
  // runs.
  l.args = {"--gtest_also_run_disabled_tests",
            std::string("--gtest_filter=WindowsChildProcessChild.") + test};
  l.args.insert(l.args.end(), more.begin(), more.end());
  return l;
}

// All a pipe's reader gets until every writer has gone.
std::string readAll(int fd) {
  std::string out;
  char buf[256];
  for (;;) {
    Readable r{fd};
    auto ready = waitReadable({&r, 1}, 20000);
    // Each wait allows 20 s. A timeout or a failed wait returns what was read so far with "<timed
    // out>" appended.
    if (!ready || *ready == 0) return out + "<timed out>";
    ReadResult got = readSome(fd, buf);
    if (got.data()) {
      out.append(buf, got.bytes);
    } else if (got.state != ReadResult::State::NothingYet) {
      // NothingYet loops back to waiting. Any other state without data, such as the end, returns
      // the text.
      return out;
    }
  }
}

TEST(WindowsChildProcess, HandsOverDescriptorsAndOutput) {
  auto handed = pipe();
  auto output = pipe();
  ASSERT_TRUE(handed && output);
  ChildLaunch l = childLaunch("DISABLED_UsesItsDescriptors");
  l.descriptors = {handed->writeEnd.get()};
  l.output = output->writeEnd.get();
  auto child = startChild(l);
  ASSERT_TRUE(child) << child.error().message();
  // The child's copies are the writers now.
  handed->writeEnd.reset();
  output->writeEnd.reset();
  // The pipe's only writer has exited, so reading stops at "three".
  EXPECT_EQ(readAll(handed->readEnd.get()), "three");
  const std::string out = readAll(output->readEnd.get());
  // Searched for, since gtest's own output shares the stream.
  EXPECT_NE(out.find("out; input 0; fd 4 closed"), std::string::npos) << out;
  ExitStatus status = child->wait();
  EXPECT_TRUE(status.exited());
  EXPECT_EQ(status.code, 0);
  // After wait the child object tests false.
  EXPECT_FALSE(*child);
}

TEST(WindowsChildProcess, HowItEnded) {
  const struct {
    const char* test;
    std::vector<std::string> more;
    bool kill;
    int signal;
    int code;
  } cases[] = {
      {"DISABLED_ExitsWith7", {}, false, 0, 7},
      // An access violation reads as SIGSEGV (the test framework must not
      // catch it).
      {"DISABLED_Crashes", {"--gtest_catch_exceptions=0"}, false, 11, 0},
      {"DISABLED_Sleeps", {}, true, 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test);
    auto child = startChild(childLaunch(c.test, c.more));
    ASSERT_TRUE(child) << child.error().message();
    if (c.kill) child->kill();
    ExitStatus status = child->wait();
    EXPECT_EQ(status.signal, c.signal);
    EXPECT_EQ(status.code, c.code);
    // killed() is true only for signal 9.
    EXPECT_EQ(status.killed(), c.signal == 9);
  }
}

TEST(WindowsChildProcess, KilledByIdWhileAnotherThreadWaits) {
  auto child = startChild(childLaunch("DISABLED_Sleeps"));
  ASSERT_TRUE(child) << child.error().message();
  // A running child reports some resident memory. After it ends the report is 0.
  EXPECT_GT(child->residentBytes(), 0u);
  const ProcessId pid = child->pid();
  // The kill comes from another thread, by id, 100 ms after the main thread has blocked in wait.
  std::thread killer([pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    killChild(pid);
  });
  ExitStatus status = child->wait();
  killer.join();
  EXPECT_TRUE(status.killed());
  EXPECT_EQ(child->residentBytes(), 0u);
}

TEST(WindowsChildProcess, DroppedHandleEndsTheChild) {
  HANDLE watch = nullptr;
  {
    auto child = startChild(childLaunch("DISABLED_Sleeps"));
    ASSERT_TRUE(child) << child.error().message();
    // A separate handle is opened with SYNCHRONIZE only, so the child's end can be seen after its
    // own handle is gone.
    watch = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child->pid()));
    ASSERT_NE(watch, nullptr);
  }
  // A zero timeout shows that the child had already ended when its handle was dropped.
  EXPECT_EQ(::WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
  ::CloseHandle(watch);
}

TEST(WindowsChildProcess, StartErrors) {
  wintest::TempDir dir;
  ChildLaunch l;
  l.path = dir.file("missing.exe");
  auto missing = startChild(l);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "spawn " + l.path + ": " + win::systemErrorText(ERROR_FILE_NOT_FOUND));
  // A missing program maps to kNotFound.
  EXPECT_TRUE(missing.error().is(base::Code::kNotFound));

  ChildLaunch bad = childLaunch("DISABLED_ExitsWith7");
  // Descriptor 9999 is not open, so the start must fail.
  bad.descriptors = {9999};
  auto notOpen = startChild(bad);
  ASSERT_FALSE(notOpen);
  // rfind at position 0 checks only that the message starts with the spawn prefix.
  EXPECT_EQ(notOpen.error().message().rfind("spawn " + bad.path + ": ", 0), 0u);
}

TEST(WindowsChildProcess, PipeReadsAndWaits) {
  auto p = pipe();
  ASSERT_TRUE(p) << p.error().message();
  char buf[16];
  // An empty pipe returns NothingYet without blocking.
  EXPECT_EQ(readSome(p->readEnd.get(), buf).state, ReadResult::State::NothingYet);
  Readable r{p->readEnd.get()};
  const auto before = std::chrono::steady_clock::now();
  auto none = waitReadable({&r, 1}, 100);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  EXPECT_FALSE(r.ready);
  // 90 ms rather than 100 ms leaves room for coarse timers while still showing that the wait held.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(90));

  writeFd(p->writeEnd.get(), "abc");
  auto one = waitReadable({&r, 1}, 1000);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, 1);
  EXPECT_TRUE(r.ready);
  ReadResult got = readSome(p->readEnd.get(), buf);
  EXPECT_TRUE(got.data());
  EXPECT_EQ(std::string(buf, got.bytes), "abc");

  p->writeEnd.reset();
  // With the writer gone the pipe is ready at once, even with a zero timeout, and the read reports
  // End.
  auto ended = waitReadable({&r, 1}, 0);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, 1);
  EXPECT_EQ(readSome(p->readEnd.get(), buf).state, ReadResult::State::End);
}

TEST(WindowsChildProcess, MappedFiles) {
  wintest::TempDir dir;
  wintest::writeFile(dir.file("full"), "mapped bytes");
  wintest::writeFile(dir.file("empty"), "");
  const auto open = [](const std::string& path) {
    return base::UniqueFd(::_wopen(win::wide(path).c_str(), _O_RDONLY | _O_BINARY));
  };
  MappedFile full(open(dir.file("full")));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.bytes(), "mapped bytes");
  MappedFile empty(open(dir.file("empty")));
  // An empty file does not map, and it still gives empty bytes.
  EXPECT_FALSE(empty.ok());
  EXPECT_TRUE(empty.bytes().empty());
  // A default UniqueFd holds no descriptor, so nothing maps.
  MappedFile none{base::UniqueFd()};
  EXPECT_FALSE(none.ok());
}

}  // namespace
}  // namespace platform
