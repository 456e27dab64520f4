// The remote-debugging launches reported lately, by dedupe key (the port
// and the profile folder), so that one launch is reported once within
// kCDPDedupeWindow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/thread_annotations.h"
#include "base/time.h"

namespace monitor {

inline constexpr base::Duration kCDPDedupeWindow = std::chrono::seconds(12);
// Reported keys older than this are pruned whenever a launch is reported.
inline constexpr base::Duration kCDPSeenKept = std::chrono::seconds(60);

// The keys with the time of their report, in monotonic nanoseconds of the
// monitor clock (a wall clock set back must not hold a key for longer).
class ReportedLaunches {
 public:
  explicit ReportedLaunches(const base::Clock& clock) : clock_(clock) {}

  // Whether `key` was reported within kCDPDedupeWindow; when not, it is
  // recorded as reported now, and keys older than kCDPSeenKept go.
  bool cdpSeenRecently(const std::string& key);
  size_t size() const;

 private:
  const base::Clock& clock_;
  mutable base::Mutex cdpMu_;
  std::unordered_map<std::string, int64_t> cdpSeen_ GUARDED_BY(cdpMu_);
};

}  // namespace monitor
