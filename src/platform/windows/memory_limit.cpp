// The memory this process may count on (platform/memory_limit.h) on
// Windows: the machine's physical memory, and the limits of the job the
// process runs in, when it runs in one that sets them.
#include "platform/memory_limit.h"

#include "platform/windows/memory_limit_records.h"
#include "platform/windows/win32.h"

namespace platform {

namespace win {

std::optional<uint64_t> jobMemoryLimit(const JOBOBJECT_EXTENDED_LIMIT_INFORMATION& info) {
  const DWORD flags = info.BasicLimitInformation.LimitFlags;
  std::optional<uint64_t> limit;
  auto lower = [&limit](uint64_t v) {
    if (!limit || v < *limit) limit = v;
  };
  if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) lower(info.JobMemoryLimit);
  if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) lower(info.ProcessMemoryLimit);
  return limit;
}

}  // namespace win

MemoryLimits memoryLimits() {
  MemoryLimits limits;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (::GlobalMemoryStatusEx(&status)) limits.machine = status.ullTotalPhys;
  // A null handle asks about the job this process runs in; outside every
  // job the call fails, and there is no group limit.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  if (::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info, sizeof info,
                                  nullptr)) {
    limits.group = win::jobMemoryLimit(info);
  }
  return limits;
}

}  // namespace platform
