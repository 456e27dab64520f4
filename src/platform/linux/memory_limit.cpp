#include "platform/memory_limit.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "base/files.h"
#include "platform/linux/control_groups.h"

namespace platform {

namespace linux_system {

namespace {

// A limit of the memory controller at or past this is no limit (the kernel
// shows "unlimited" as the largest page-aligned 64-bit number).
constexpr uint64_t kNoV1Limit = 1ull << 62;

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

std::optional<uint64_t> parseBytes(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// A path of mountinfo, whose blanks and backslashes are octal escapes.
std::string unescapeMountPath(std::string_view p) {
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\' && i + 3 < p.size()) {
      const std::string_view digits = p.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out +=
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += p[i];
  }
  return out;
}

// One hierarchy that limits memory: where it is mounted, the folder of the
// mount's root within it, and its limit file.
struct Hierarchy {
  std::string mountPoint;
  std::string mountRoot;
  const char* limitFile;
};

// The hierarchy of the mountinfo line, when it is the unified one or a
// memory controller's.
std::optional<Hierarchy> hierarchyOf(std::string_view line) {
  const size_t dash = line.find(" - ");
  if (dash == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> before = split(line.substr(0, dash), ' ');
  const std::vector<std::string_view> after = split(line.substr(dash + 3), ' ');
  if (before.size() < 5 || after.size() < 3) return std::nullopt;
  Hierarchy h{unescapeMountPath(before[4]), unescapeMountPath(before[3]), nullptr};
  if (after[0] == "cgroup2") {
    h.limitFile = "memory.max";
    return h;
  }
  if (after[0] != "cgroup") return std::nullopt;
  for (std::string_view option : split(after[2], ',')) {
    if (option == "memory") {
      h.limitFile = "memory.limit_in_bytes";
      return h;
    }
  }
  return std::nullopt;
}

// The process's group in the hierarchy: the unified one ("0::PATH") or the
// one whose controllers include memory.
std::optional<std::string> groupPathIn(std::string_view cgroups, bool unified) {
  for (std::string_view line : split(cgroups, '\n')) {
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (unified) {
      if (id == "0" && controllers.empty()) return std::string(path);
      continue;
    }
    for (std::string_view c : split(controllers, ',')) {
      if (c == "memory") return std::string(path);
    }
  }
  return std::nullopt;
}

std::optional<uint64_t> limitOf(const Hierarchy& h, const std::string& group,
                                const ReadFile& read) {
  // The group's folder: the mount point and the group's path below the
  // mount's root. A group outside the mount's root (a namespace that shows
  // the process at its root) is the mount point itself.
  std::string rel;
  const std::string root = h.mountRoot == "/" ? "" : h.mountRoot;
  if (group.compare(0, root.size(), root) == 0 &&
      (group.size() == root.size() || group[root.size()] == '/')) {
    rel = group.substr(root.size());
  }
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  std::optional<uint64_t> lowest;
  for (;;) {
    const std::string dir = h.mountPoint + rel;
    if (std::optional<std::string> text = read(dir + "/" + h.limitFile)) {
      std::optional<uint64_t> v = parseBytes(*text);
      if (v && (std::string_view(h.limitFile) == "memory.max" || *v < kNoV1Limit)) {
        lowest = lowest ? std::min(*lowest, *v) : *v;
      }
    }
    if (rel.empty()) return lowest;
    rel.erase(rel.rfind('/'));
  }
}

}  // namespace

std::optional<uint64_t> controlGroupMemoryLimit(std::string_view cgroups, std::string_view mounts,
                                                const ReadFile& read) {
  std::optional<uint64_t> lowest;
  for (std::string_view line : split(mounts, '\n')) {
    std::optional<Hierarchy> h = hierarchyOf(line);
    if (!h) continue;
    std::optional<std::string> group =
        groupPathIn(cgroups, std::string_view(h->limitFile) == "memory.max");
    if (!group) continue;
    if (std::optional<uint64_t> v = limitOf(*h, *group, read)) {
      lowest = lowest ? std::min(*lowest, *v) : *v;
    }
  }
  return lowest;
}

}  // namespace linux_system

namespace {

std::optional<std::string> readWhole(const std::string& path) {
  base::Result<std::string> text = base::readFile(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

MemoryLimits memoryLimits() {
  MemoryLimits m;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    m.machine = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
  }
  const std::optional<std::string> cgroups = readWhole("/proc/self/cgroup");
  const std::optional<std::string> mounts = readWhole("/proc/self/mountinfo");
  if (cgroups && mounts) {
    m.group = linux_system::controlGroupMemoryLimit(*cgroups, *mounts, readWhole);
  }
  return m;
}

}  // namespace platform
