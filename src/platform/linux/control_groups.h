// The memory limit of the control group a Linux process runs in, read from
// the files the kernel shows: /proc/self/cgroup names the process's group in
// each hierarchy, /proc/self/mountinfo where each hierarchy is mounted, and
// each group's folder holds its limit (memory.max in the unified hierarchy,
// memory.limit_in_bytes under the memory controller of the older ones). A
// group's limit holds for every group below it, so the lowest on the way
// from the process's group up to its hierarchy's root is the one in force.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_system {

// Reads a whole file; none when it cannot be read.
using ReadFile = std::function<std::optional<std::string>(const std::string& path)>;

// The lowest limit set on the process's groups, from the texts of
// /proc/self/cgroup and /proc/self/mountinfo and the group files `read`
// gives; none when no limit is set (or none can be read).
std::optional<uint64_t> controlGroupMemoryLimit(std::string_view cgroups, std::string_view mounts,
                                                const ReadFile& read);

}  // namespace platform::linux_system
