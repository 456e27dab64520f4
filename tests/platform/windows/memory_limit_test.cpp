// The memory the process may count on. Wine runs the tests outside any job,
// so a job's limits are read from records the test builds.
#include "platform/memory_limit.h"

#include <gtest/gtest.h>

#include "platform/windows/memory_limit_records.h"
#include "platform/windows/win32.h"

namespace platform {
namespace {

TEST(WindowsMemoryLimit, TheMachinesMemoryIsRead) {
  const MemoryLimits limits = memoryLimits();
  EXPECT_GT(limits.machine, 0u);
  EXPECT_GT(limits.effective(), 0u);
}

TEST(WindowsMemoryLimit, AJobsLimitsAsItsFlagsSetThem) {
  constexpr uint64_t kMiB = 1 << 20;
  struct Case {
    const char* name;
    DWORD flags;
    uint64_t job, process;
    std::optional<uint64_t> want;
  } cases[] = {
      {"no memory limit", JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, 512 * kMiB, 256 * kMiB, std::nullopt},
      {"the job's", JOB_OBJECT_LIMIT_JOB_MEMORY, 512 * kMiB, 256 * kMiB, 512 * kMiB},
      {"a process's", JOB_OBJECT_LIMIT_PROCESS_MEMORY, 512 * kMiB, 256 * kMiB, 256 * kMiB},
      {"the lower of both", JOB_OBJECT_LIMIT_JOB_MEMORY | JOB_OBJECT_LIMIT_PROCESS_MEMORY,
       512 * kMiB, 768 * kMiB, 512 * kMiB},
  };
  for (const Case& c : cases) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = c.flags;
    info.JobMemoryLimit = c.job;
    info.ProcessMemoryLimit = c.process;
    EXPECT_EQ(win::jobMemoryLimit(info), c.want) << c.name;
  }
}

}  // namespace
}  // namespace platform
