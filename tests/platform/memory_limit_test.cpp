/*
 * Tests two ways of finding a memory limit. MemoryLimits::effective takes the lower of a first
 * amount and an optional second one. controlGroupMemoryLimit takes a process's group listing, a
 * mount listing in the kernel's mountinfo format and a file reader. From these it finds the
 * mounted hierarchy, walks from the process's group toward the mount's root and returns the lowest
 * limit it reads. Each table case gives the reader a fixed map of paths to file contents, so the
 * walk depends only on those texts.
 */
#include "platform/memory_limit.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/linux/control_groups.h"

namespace platform {
namespace {

constexpr uint64_t kGiB = 1ull << 30;

TEST(MemoryLimits, TheLowerOfWhatIsKnown) {
  EXPECT_EQ((MemoryLimits{8 * kGiB, std::nullopt}).effective(), 8 * kGiB);
  EXPECT_EQ((MemoryLimits{8 * kGiB, 2 * kGiB}).effective(), 2 * kGiB);
  EXPECT_EQ((MemoryLimits{2 * kGiB, 8 * kGiB}).effective(), 2 * kGiB);
  // A first amount of zero does not count, so the second one wins even though it is larger.
  EXPECT_EQ((MemoryLimits{0, 2 * kGiB}).effective(), 2 * kGiB);
  // With both unknown the result is zero.
  EXPECT_EQ((MemoryLimits{0, std::nullopt}).effective(), 0u);
}

// Checks only that the host reports some nonzero limit, since the real amount varies.
TEST(MemoryLimits, ThisMachineHasMemory) { EXPECT_GT(memoryLimits().effective(), 0u); }

// A single unified (cgroup2) hierarchy mounted at /sys/fs/cgroup with the group root "/".
const char* const kUnifiedMount =
    "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate\n";
// A memory controller hierarchy at /sys/fs/cgroup/memory, listed between unrelated mounts.
const char* const kMemoryMount =
    "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";

TEST(ControlGroupMemoryLimit, LowestOnTheWayToTheRoot) {
  struct Case {
    const char* name;
    std::string cgroups;
    std::string mounts;
    std::map<std::string, std::string> files;
    std::optional<uint64_t> want;
  };
  // The first case traced: the group is /user.slice/app.scope under /sys/fs/cgroup. app.scope's
  // memory.max reads "max", which is no limit. The walk goes on to user.slice, which reads
  // 4294967296, so the result is 4 GiB. In the namespace cases the mount's root is /docker/abc, so
  // that prefix is removed from the group path. "/" maps to the mount point itself, and
  // /docker/abc/worker maps to /sys/fs/cgroup/worker.
  const Case cases[] = {
      {"unified: the parent's limit holds for the child",
       "0::/user.slice/app.scope\n",
       kUnifiedMount,
       {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", "4294967296\n"}},
       4 * kGiB},
      {"unified: a child lower than its parent",
       "0::/user.slice/app.scope\n",
       kUnifiedMount,
       {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "1073741824\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", "4294967296\n"}},
       kGiB},
      {"unified: no limit anywhere",
       "0::/user.slice\n",
       kUnifiedMount,
       {{"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
       std::nullopt},
      {"memory controller: the kernel's unlimited is none, the parent's holds",
       "4:memory:/process_api/d079\n1:cpu:/\n0::/\n",
       kMemoryMount,
       {{"/sys/fs/cgroup/memory/process_api/d079/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", "2147483648\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
       2 * kGiB},
      {"memory controller among others on one line",
       "5:cpuacct,memory:/job\n",
       "40 32 0:40 / /sys/fs/cgroup/mem rw - cgroup cgroup rw,cpuacct,memory\n",
       {{"/sys/fs/cgroup/mem/job/memory.limit_in_bytes", "536870912\n"}},
       kGiB / 2},
      {"both kinds: the lower one",
       "4:memory:/a\n0::/b\n",
       std::string(kMemoryMount) + kUnifiedMount,
       {{"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "3221225472\n"},
        {"/sys/fs/cgroup/b/memory.max", "2147483648\n"}},
       2 * kGiB},
      {"a namespace shows the group at the root: the mount point's file",
       "0::/\n",
       "30 25 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n",
       {{"/sys/fs/cgroup/memory.max", "805306368\n"}},
       768ull << 20},
      {"a group below the mount's root",
       "0::/docker/abc/worker\n",
       "30 25 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n",
       {{"/sys/fs/cgroup/worker/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/memory.max", "805306368\n"}},
       256ull << 20},
      {"an escaped blank in the mount point",
       "0::/\n",
       "30 25 0:26 / /mnt/cg\\040two ro - cgroup2 cgroup2 rw\n",
       {{"/mnt/cg two/memory.max", "1073741824\n"}},
       kGiB},
      {"no mounted hierarchy", "0::/\n", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", {}, std::nullopt},
      {"files that do not read as numbers",
       "0::/a\n",
       kUnifiedMount,
       {{"/sys/fs/cgroup/a/memory.max", "12ab\n"}, {"/sys/fs/cgroup/memory.max", ""}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Paths that are not in the case's map read as nullopt, as a missing file would.
    auto read = [&](const std::string& path) -> std::optional<std::string> {
      auto it = c.files.find(path);
      if (it == c.files.end()) return std::nullopt;
      return it->second;
    };
    // The case name goes into the failure message, so a failing row can be told apart.
    EXPECT_EQ(linux_system::controlGroupMemoryLimit(c.cgroups, c.mounts, read), c.want) << c.name;
  }
}

}  // namespace
}  // namespace platform
