#include "enterprise/siem/queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/errno_text.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "enterprise/identity/config_dir.h"
#include "enterprise/siem/clock.h"
#include "enterprise/siem/delivery.h"
#include "platform/file_stamps.h"
#include "platform/folders.h"

namespace enterprise {

namespace {

struct dirEntry {
  std::string name;
  bool regular = false;
};

// Every entry of `dir` but "." and "..". Errors read "open DIR: CAUSE".
base::Result<std::vector<dirEntry>> listDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::pathError("open", dir, errno);
  std::vector<dirEntry> out;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool regular = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      regular =
          ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    out.push_back(dirEntry{std::string(name), regular});
  }
  ::closedir(d);
  return out;
}

bool isQueueEntry(const dirEntry& e) {
  return e.regular && e.name.size() >= 5 && e.name.compare(e.name.size() - 5, 5, ".json") == 0;
}

std::vector<std::string> sortedQueueNames(const std::vector<dirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) {
    if (isQueueEntry(e)) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A missing file counts as removed (the flusher and a writer may meet).
base::Result<void> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return base::pathError("remove", path, errno);
  return base::success();
}

// Queue names: the clock's nanoseconds, else the next number after the last
// one given (two events within the clock's resolution), skipping names in
// use; so names stay unique and sort in the order of queueing.
std::mutex nameMu;
int64_t lastName = 0;  // guarded by nameMu

std::string nextQueueName(const std::string& dir) {
  std::lock_guard l(nameMu);
  int64_t n = std::max(siemClock().now().unixNano(), lastName + 1);
  while (::access(platform::joinPath(dir, base::format("%d.json", n)).c_str(), F_OK) == 0) ++n;
  lastName = n;
  return base::format("%d.json", n);
}

// The flusher and its state.
std::mutex retryMu;
base::Duration currentInterval = kRetryBaseInterval;  // guarded by retryMu

std::mutex flusherMu;  // guards flusher
std::jthread flusher;

std::mutex passesMu;
std::condition_variable passesCv;
uint64_t passes = 0;  // guarded by passesMu

void adjustInterval(const flushCounts& c) {
  std::lock_guard l(retryMu);
  if (c.failed > 0 && c.sent == 0) {
    currentInterval = std::min(currentInterval + currentInterval, kRetryMaxInterval);
    base::log::printf("[siem][queue] all %d retries failed, backing off to %s", c.failed,
                      currentInterval);
  } else if (c.sent > 0) {
    currentInterval = kRetryBaseInterval;
    if (c.failed == 0) {
      base::log::printf("[siem][queue] flushed %d events successfully", c.sent);
    } else {
      base::log::printf("[siem][queue] flushed %d events, %d still failing", c.sent, c.failed);
    }
  }
}

void retryFlushLoop(std::stop_token stop, const base::Clock* clock) {
  while (!stop.stop_requested()) {
    if (!clock->sleepFor(retryInterval(), stop)) return;
    adjustInterval(flushQueue(*clock));
    std::lock_guard l(passesMu);
    ++passes;
    passesCv.notify_all();
  }
}

}  // namespace

std::string queueDir() { return platform::joinPath(configDir(), "siem_queue"); }

base::Result<void> initRetryQueue() { return platform::makeDirAll(queueDir(), 0700); }

base::Result<void> dropOldestQueuedEvent() {
  const std::string dir = queueDir();
  auto entries = listDir(dir);
  if (!entries) return entries.error();
  auto names = sortedQueueNames(*entries);
  if (names.empty()) return base::success();
  base::log::printf("[siem][queue] dropping oldest event: %s", names.front());
  return removeFile(platform::joinPath(dir, names.front()));
}

base::Result<void> enqueueEvent(std::string_view body) {
  const std::string dir = queueDir();
  auto entries = listDir(dir);
  if (!entries) return base::errorf("cannot read queue dir: %w", entries.error());
  if (entries->size() >= kQueueCapacity) {
    base::log::printf("[siem][queue] queue full (%d events), dropping oldest", entries->size());
    auto d = dropOldestQueuedEvent();
    if (!d) return base::errorf("queue full and cannot drop oldest: %w", d.error());
  }
  const std::string name = nextQueueName(dir);
  auto w = base::writeFileReplacing(platform::joinPath(dir, name), body);
  if (!w) return base::errorf("failed to write queue file: %w", w.error());
  base::log::printf("[siem][queue] event queued: %s", name);
  return base::success();
}

flushCounts flushQueue(const base::Clock& clock) {
  const std::string dir = queueDir();
  auto entries = listDir(dir);
  if (!entries) return {};
  const auto names = sortedQueueNames(*entries);
  const int listed = static_cast<int>(names.size());
  flushCounts c;
  for (const std::string& name : names) {
    const std::string path = platform::joinPath(dir, name);
    auto stamp = platform::systemFileStamps().stat(path);
    if (!stamp) {
      (void)removeFile(path);
      continue;
    }
    const base::Duration age = clock.now().sub(stamp->modTime);
    if (age > kQueueMaxAge) {
      base::log::printf("[siem][queue] dropping expired event: %s (age=%s)", name,
                        age.round(base::kSecond));
      (void)removeFile(path);
      continue;
    }
    auto body = base::readFile(path);
    if (!body) {
      base::log::printf("[siem][queue] failed to read %s: %v", name, body.error());
      (void)removeFile(path);
      continue;
    }
    SIEMSendResult r = sendToSIEM(*body);
    if (!r.error) {
      base::log::printf("[siem][queue] retry failed for %s: %v (stopping flush, %d remaining)",
                        name, r.error.error(), listed - c.sent - 1);
      c.failed = listed - c.sent;
      return c;
    }
    (void)removeFile(path);
    ++c.sent;
  }
  return c;
}

flushCounts flushQueue() { return flushQueue(siemClock()); }

base::Duration retryInterval() {
  std::lock_guard l(retryMu);
  return currentInterval;
}

void startRetryFlusher(const base::Clock& clock) {
  std::lock_guard l(flusherMu);
  if (flusher.joinable()) {
    flusher.request_stop();
    flusher.join();
  }
  {
    std::lock_guard r(retryMu);
    currentInterval = kRetryBaseInterval;
  }
  {
    std::lock_guard p(passesMu);
    passes = 0;
  }
  base::log::printf("[siem][queue] retry flusher started (base=%s, max=%s, maxAge=%s, capacity=%d)",
                    kRetryBaseInterval, kRetryMaxInterval, kQueueMaxAge, kQueueCapacity);
  flusher = std::jthread(retryFlushLoop, &clock);
}

void stopRetryFlusher() {
  std::lock_guard l(flusherMu);
  if (!flusher.joinable()) return;
  flusher.request_stop();
  flusher.join();
}

bool waitForFlushPasses(uint64_t n, base::Duration timeout) {
  std::unique_lock l(passesMu);
  return passesCv.wait_for(l, timeout.chrono(), [&] { return passes >= n; });
}

}  // namespace enterprise
