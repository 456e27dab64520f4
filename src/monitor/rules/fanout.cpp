#include "monitor/rules/fanout.h"

namespace monitor {

credFanout::Recorded credFanout::record(uint32_t pid, const std::string& provider,
                                        int64_t nowMono) {
  Recorded out;
  if (provider.empty()) return out;
  base::MutexLock lock(mu_);
  auto it = perPID_.find(pid);
  if (it == perPID_.end()) {
    if (perPID_.size() >= kFanoutMaxPIDs) evictLocked(nowMono);
    it = perPID_.emplace(pid, std::make_shared<credFanoutState>()).first;
  }
  credFanoutState& st = *it->second;
  st.providers[provider] = nowMono;
  st.lastSeen = nowMono;
  for (auto p = st.providers.begin(); p != st.providers.end();) {
    if (nowMono - p->second > kFanoutWindow.count()) {
      p = st.providers.erase(p);
    } else {
      ++p;
    }
  }
  for (const auto& [name, seen] : st.providers) out.providers.push_back(name);
  if (out.providers.size() >= static_cast<size_t>(kFanoutThreshold) &&
      (!st.firedAt || nowMono - *st.firedAt > kFanoutCooldown.count())) {
    st.firedAt = nowMono;
    out.sweep = true;
  }
  return out;
}

void credFanout::forget(uint32_t pid) {
  base::MutexLock lock(mu_);
  perPID_.erase(pid);
}

size_t credFanout::processes() const {
  base::MutexLock lock(mu_);
  return perPID_.size();
}

void credFanout::evictLocked(int64_t nowMono) {
  for (auto it = perPID_.begin(); it != perPID_.end();) {
    if (nowMono - it->second->lastSeen > kFanoutWindow.count()) {
      it = perPID_.erase(it);
    } else {
      ++it;
    }
  }
  if (perPID_.size() < kFanoutMaxPIDs) return;
  auto oldest = perPID_.begin();
  for (auto it = perPID_.begin(); it != perPID_.end(); ++it) {
    if (it->second->lastSeen < oldest->second->lastSeen) oldest = it;
  }
  perPID_.erase(oldest);
}

}  // namespace monitor
