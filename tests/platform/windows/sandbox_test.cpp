// What a child gives up: each case runs in a child of this test executable
// (the crash report, the end with its parent, the console's interrupt left
// to the parent, the bound on its memory).
#include "platform/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/strconv.h"
#include "platform/child_process.h"
#include "platform/windows/exception_signals.h"
#include "platform/windows/process_queries.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

// The children's side.

void reportOnDescriptor3(int signal) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "crashed %d", signal);
  writeAllSignalSafe(3, text, static_cast<size_t>(n));
}

TEST(WindowsSandboxChild, DISABLED_CrashesAfterReporting) {
  reportFatalSignals(reportOnDescriptor3);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST(WindowsSandboxChild, DISABLED_AbortsAfterReporting) {
  reportFatalSignals(reportOnDescriptor3);
  std::abort();
}

// Refuses the ids that are not its parent's, takes its parent's, says so in
// the file it was given, and waits to be ended.
TEST(WindowsSandboxChild, DISABLED_EndsWithParent) {
  const std::string file = wintest::lastArgument();
  base::Result<uint32_t> parent = win::parentProcessId(::GetCurrentProcessId());
  const bool refused = !endWithParent(::GetCurrentProcessId()) && !endWithParent(0) &&
                       !endWithParent(int64_t{1} << 40);
  const bool taken = parent && endWithParent(*parent);
  wintest::writeFile(file + ".tmp", refused && taken
                                        ? "armed " + std::to_string(::GetCurrentProcessId())
                                        : std::string("refused"));
  ::MoveFileExW(win::wide(file + ".tmp").c_str(), win::wide(file).c_str(),
                MOVEFILE_REPLACE_EXISTING);
  ::Sleep(60000);
}

// Starts the child above, outside any job, and waits to be killed.
TEST(WindowsSandboxChild, DISABLED_StartsGrandchild) {
  auto* grandchild = new wintest::TestChild("WindowsSandboxChild.DISABLED_EndsWithParent",
                                            win::wide(wintest::lastArgument()));
  (void)grandchild;  // not ended by this process: it is to end with it
  ::Sleep(60000);
}

TEST(WindowsSandboxChild, DISABLED_IgnoresCtrlC) {
  takeParentManagedSignals();
  ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  ::Sleep(1000);
  ::ExitProcess(5);
}

TEST(WindowsSandboxChild, DISABLED_LimitsItsMemory) {
  limitAddressSpace(64 << 20);
  void* big = ::VirtualAlloc(nullptr, 512 << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  void* small = ::VirtualAlloc(nullptr, 1 << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ::ExitProcess(big == nullptr && small != nullptr ? 0 : 1);
}

// The parent's side.

TEST(WindowsSandbox, CrashReportedOnItsDescriptor) {
  const struct {
    const char* test;
    const char* report;
    int signal;  // how it ended
  } cases[] = {
      {"DISABLED_CrashesAfterReporting", "crashed 11", 11},
      // abort ends the process with the runtime's exit code.
      {"DISABLED_AbortsAfterReporting", "crashed 6", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test);
    auto report = pipe();
    ASSERT_TRUE(report);
    ChildLaunch l;
    l.path = win::narrow(wintest::testExecutable());
    l.args = {"--gtest_also_run_disabled_tests", "--gtest_catch_exceptions=0",
              std::string("--gtest_filter=WindowsSandboxChild.") + c.test};
    l.descriptors = {report->writeEnd.get()};
    l.output = ::_wopen(L"NUL", _O_WRONLY | _O_BINARY);
    auto child = startChild(l);
    ::_close(l.output);
    ASSERT_TRUE(child) << child.error().message();
    report->writeEnd.reset();
    ExitStatus status = child->wait();
    std::string got;
    char buf[64];
    for (;;) {
      ReadResult r = readSome(report->readEnd.get(), buf);
      if (!r.data()) break;
      got.append(buf, r.bytes);
    }
    EXPECT_EQ(got, c.report);
    if (c.signal > 0) {
      EXPECT_EQ(status.signal, c.signal);
    } else {
      EXPECT_FALSE(status.exited() && status.code == 0);
    }
  }
}

TEST(WindowsSandbox, ChildEndsWithItsParent) {
  wintest::TempDir dir;
  const std::string file = dir.file("armed");
  wintest::TestChild parent("WindowsSandboxChild.DISABLED_StartsGrandchild", win::wide(file));
  ASSERT_TRUE(parent.started());
  std::string said;
  for (int i = 0; i < 300 && said.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    said = wintest::readFile(file);
  }
  ASSERT_EQ(said.rfind("armed ", 0), 0u) << said;
  const auto pid = base::parseUint(said.substr(6));
  ASSERT_TRUE(pid);
  HANDLE grandchild =
      ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                    static_cast<DWORD>(*pid));
  ASSERT_NE(grandchild, nullptr);
  ::TerminateProcess(parent.process(), 1);
  const DWORD waited = ::WaitForSingleObject(grandchild, 20000);
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(grandchild, 1);
  DWORD code = 0;
  ::GetExitCodeProcess(grandchild, &code);
  EXPECT_EQ(code, win::kKilledExitCode);  // ended by its own waiting thread
  ::CloseHandle(grandchild);
}

TEST(WindowsSandbox, ConsoleInterruptLeftToTheParent) {
  EXPECT_EQ(wintest::runChildTest("WindowsSandboxChild.DISABLED_IgnoresCtrlC"), 5);
}

// Wine keeps a job's limits on memory without applying them.
TEST(WindowsSandbox, MemoryBound) {
  if (wintest::underWine()) GTEST_SKIP() << "wine does not apply a job's memory limit";
  EXPECT_EQ(wintest::runChildTest("WindowsSandboxChild.DISABLED_LimitsItsMemory"), 0);
}

}  // namespace
}  // namespace platform
