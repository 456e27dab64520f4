/*
 * Remembers when each remote-debugging dedupe key was last reported, under one mutex. A repeat
 * within the window is suppressed without refreshing its time, so repeats are reported again once
 * the window from the first report has passed.
 */
#include "monitor/rules/reported_launches.h"

namespace monitor {

bool ReportedLaunches::cdpSeenRecently(const std::string& key) {
  const int64_t now = clock_.monoNanos();
  base::MutexLock lock(cdpMu_);
  if (auto it = cdpSeen_.find(key);
      it != cdpSeen_.end() && now - it->second < kCDPDedupeWindow.count()) {
    return true;
  }
  cdpSeen_[key] = now;
  for (auto it = cdpSeen_.begin(); it != cdpSeen_.end();) {
    if (now - it->second > kCDPSeenKept.count()) {
      it = cdpSeen_.erase(it);
    } else {
      ++it;
    }
  }
  return false;
}

size_t ReportedLaunches::size() const {
  base::MutexLock lock(cdpMu_);
  return cdpSeen_.size();
}

}  // namespace monitor
