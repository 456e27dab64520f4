// The fan-out counter: distinct credential providers per process, and the
// sweep that one process reaching kFanoutThreshold of them within
// kFanoutWindow makes (at most once per kFanoutCooldown).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/thread_annotations.h"
#include "base/time.h"

namespace monitor {

inline constexpr base::Duration kFanoutWindow = std::chrono::seconds(300);
inline constexpr int kFanoutThreshold = 3;
inline constexpr base::Duration kFanoutCooldown = std::chrono::seconds(600);
inline constexpr size_t kFanoutMaxPIDs = 4096;

struct credFanoutState {
  std::map<std::string, int64_t> providers;  // last seen, monotonic nanoseconds
  std::optional<int64_t> firedAt;            // the last sweep; none before the first
  int64_t lastSeen = 0;
};

class credFanout {
 public:
  struct Recorded {
    std::vector<std::string> providers;  // within the window, ascending byte order
    bool sweep = false;
  };
  // Records `provider` for `pid` at `nowMono` (the monitor clock's
  // monotonic nanoseconds). An empty provider records nothing.
  Recorded record(uint32_t pid, const std::string& provider, int64_t nowMono);
  // A new process holds `pid`: the earlier holder's providers and sweep go.
  void forget(uint32_t pid);
  size_t processes() const;

 private:
  // Drops processes idle for more than the window; when still full, the
  // least recently active one.
  void evictLocked(int64_t nowMono) REQUIRES(mu_);

  mutable base::Mutex mu_;
  std::unordered_map<uint32_t, std::shared_ptr<credFanoutState>> perPID_ GUARDED_BY(mu_);
};

}  // namespace monitor
