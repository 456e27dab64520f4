#include "enterprise/siem/queue.h"

#include <algorithm>
#include <chrono>

#include "base/errno_text.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json/read.h"
#include "base/log.h"
#include "enterprise/context.h"
#include "enterprise/siem/delivery.h"
#include "enterprise/stop.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace enterprise {

namespace {

bool hasQueueName(const platform::FolderEntry& e) {
  return e.name.size() >= 5 && e.name.compare(e.name.size() - 5, 5, ".json") == 0;
}

// The names ending in ".json", sorted; `regularOnly`: of the entries that
// the listing says are regular files.
std::vector<std::string> sortedQueueNames(const std::vector<platform::FolderEntry>& entries,
                                          bool regularOnly = true) {
  std::vector<std::string> names;
  for (const auto& e : entries) {
    if (hasQueueName(e) && (e.regular || !regularOnly)) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A queue file's content, read from the file as it was opened: a plain
// file of the agent's own, never through a link, a pipe or another name.
struct openedEntry {
  platform::PlainFile file;
  std::string path;
  base::Result<std::string> read() const {
    return base::readOpenFile(file.fd.get(), path, static_cast<uint64_t>(file.size));
  }
};
base::Result<openedEntry> openEntry(const std::string& dir, const std::string& name) {
  std::string path = platform::joinPath(dir, name);
  auto f = platform::openOwnPlainFile(path);
  if (!f) return f.error();
  return openedEntry{std::move(*f), std::move(path)};
}

// What a crash during a write leaves: the temporary name of a queue file.
bool isUnfinishedEntry(const platform::FolderEntry& e) {
  constexpr std::string_view kSuffix = ".json.tmp";
  return e.regular && e.name.size() > kSuffix.size() &&
         std::string_view(e.name).substr(e.name.size() - kSuffix.size()) == kSuffix;
}

// A missing file counts as removed (the flusher and a writer may meet).
base::Result<void> removeFile(const std::string& path) {
  if (auto r = platform::removeFile(path); !r && !r.error().is(base::Code::kNotFound)) return r;
  return base::success();
}

constexpr int kRefusalsBeforeReject = 2;

bool isRefusal(int status) {
  return status >= 400 && status < 500 && status != 408 && status != 429;
}

// Moves a queue file into rejectedDir under its own name (a numbered one
// when a file of that name was rejected before); never replaces a file.
base::Result<std::string> moveToRejected(const Context& cx, const std::string& dir,
                                         const std::string& name) {
  const std::string to = rejectedDir(cx);
  if (auto r = platform::makeDirAll(to, 0700); !r) return r.error();
  const std::string from = platform::joinPath(dir, name);
  std::string target = platform::joinPath(to, name);
  for (int n = 1;; ++n) {
    auto linked = platform::linkFile(from, target);
    if (linked) break;
    if (!linked.error().is(base::Code::kAlreadyExists)) return linked.error();
    target = platform::joinPath(to, base::format("%s.%d", name, n));
  }
  if (auto r = removeFile(from); !r) return r.error();
  return target;
}

// Logs the queue files that do not hold a JSON document (a damaged disk, a
// hand-made file): such a file is still sent, and a SIEM that validates
// what it receives will refuse it.
void reportDamagedEntries(const std::string& dir,
                          const std::vector<platform::FolderEntry>& entries) {
  for (const std::string& name : sortedQueueNames(entries)) {
    auto entry = openEntry(dir, name);
    if (!entry) continue;  // the pass logs what it leaves aside
    auto body = entry->read();
    if (body && !base::json::parse(*body)) {
      base::log::printf("[siem][queue] WARNING: queued file %s is not a JSON document", name);
    }
  }
}

}  // namespace

std::string queueDir(const Context& cx) { return platform::joinPath(cx.configDir(), "siem_queue"); }

std::string rejectedDir(const Context& cx) {
  return platform::joinPath(cx.configDir(), "rejected");
}

SIEMQueue::SIEMQueue(Context& cx)
    : cx_(cx),
      clock_(cx.clock()),
      retryBase_(cx.options.retryBaseInterval),
      interval_(cx.options.retryBaseInterval) {}

SIEMQueue::~SIEMQueue() { stopFlusher(); }

std::string SIEMQueue::nextName(const std::string& dir) {
  int64_t n = std::max(clock_.now().unixNano(), lastName_ + 1);
  while (platform::pathExists(platform::joinPath(dir, base::format("%d.json", n)))) ++n;
  lastName_ = n;
  return base::format("%d.json", n);
}

bool SIEMQueue::refusedEnough(const std::string& path) {
  base::MutexLock l(mu_);
  return ++refusals_[path] >= kRefusalsBeforeReject;
}

void SIEMQueue::forgetRefusals(const std::string& path) {
  base::MutexLock l(mu_);
  refusals_.erase(path);
}

// Forgets the refusals of files that left the queue `dir` another way.
void SIEMQueue::keepRefusalsOf(const std::string& dir, const std::vector<std::string>& names) {
  base::MutexLock l(mu_);
  std::erase_if(refusals_, [&](const auto& r) {
    const std::string& path = r.first;
    return path.compare(0, dir.size(), dir) == 0 && path.size() > dir.size() &&
           !std::binary_search(names.begin(), names.end(), path.substr(dir.size() + 1));
  });
}

bool SIEMQueue::noteIgnored(const std::string& name) {
  base::MutexLock l(mu_);
  return ignored_.insert(name).second;
}

void SIEMQueue::forgetIgnored(const std::string& name) {
  base::MutexLock l(mu_);
  ignored_.erase(name);
}

base::Result<void> SIEMQueue::init() {
  const std::string dir = queueDir(cx_);
  if (auto r = platform::makeDirAll(dir, 0700); !r) return r;
  auto entries = platform::listFolder(dir);
  if (!entries) return base::success();
  // A file still under its temporary name was never answered as queued: a
  // writer ended (a kill, a crash) before its rename.
  int removed = 0;
  for (const auto& e : *entries) {
    if (isUnfinishedEntry(e) && removeFile(platform::joinPath(dir, e.name))) ++removed;
  }
  if (removed > 0) {
    base::log::printf("[siem][queue] removed %d unfinished queue file(s) left by an earlier run",
                      removed);
  }
  reportDamagedEntries(dir, *entries);
  return base::success();
}

std::string queueFailureText(const base::Error& err) {
  const base::Error* inner = &err;
  while (inner->cause() != nullptr) inner = inner->cause();
  const std::string& text = err.message();
  const std::string& innerText = inner->message();
  if (inner == &err || inner->osNumber() == 0 || text.size() < innerText.size() ||
      text.compare(text.size() - innerText.size(), innerText.size(), innerText) != 0) {
    return text;
  }
  return text.substr(0, text.size() - innerText.size()) + base::errnoText(inner->osNumber());
}

namespace {

// Removes the lowest-named ".json" file that this call finds and removes;
// a file that is gone meanwhile (the flusher sent it) is not counted, and
// the folder is listed again. False when the folder has no ".json" file
// left, or it no longer holds `atLeast` entries.
base::Result<bool> dropOldestIn(const std::string& dir, size_t atLeast) {
  for (;;) {
    auto entries = platform::listFolder(dir);
    if (!entries) return entries.error();
    if (entries->size() < atLeast) return false;
    auto names = sortedQueueNames(*entries);
    if (names.empty()) return false;
    auto r = platform::removeFile(platform::joinPath(dir, names.front()));
    if (r) {
      base::log::printf("[siem][queue] dropping oldest event: %s", names.front());
      return true;
    }
    if (!r.error().is(base::Code::kNotFound)) return r.error();
  }
}

}  // namespace

base::Result<void> SIEMQueue::dropOldest() {
  base::MutexLock l(mu_);
  auto d = dropOldestIn(queueDir(cx_), 0);
  if (!d) return d.error();
  return base::success();
}

base::Result<void> SIEMQueue::enqueue(std::string_view body) {
  const std::string dir = queueDir(cx_);
  base::MutexLock l(mu_);
  auto entries = platform::listFolder(dir);
  if (!entries) return base::errorf("cannot read queue dir: %w", entries.error());
  if (entries->size() >= kQueueCapacity) {
    base::log::printf("[siem][queue] queue full (%d events), dropping oldest", entries->size());
    auto d = dropOldestIn(dir, kQueueCapacity);
    if (!d) return base::errorf("queue full and cannot drop oldest: %w", d.error());
  }
  const std::string name = nextName(dir);
  auto w = base::writeFileReplacing(platform::joinPath(dir, name), body);
  if (!w) return base::errorf("failed to write queue file: %w", w.error());
  base::log::printf("[siem][queue] event queued: %s", name);
  return base::success();
}

flushCounts SIEMQueue::flush(const std::stop_token& stop) {
  const std::string dir = queueDir(cx_);
  auto entries = platform::listFolder(dir);
  if (!entries) return {};
  // Every ".json" name: whatever the listing says, only the open file
  // tells what the name holds by now. The counts are of the regular files
  // listed, the queue's entries.
  const auto names = sortedQueueNames(*entries, false);
  const auto regular = sortedQueueNames(*entries);
  const int listed = static_cast<int>(regular.size());
  keepRefusalsOf(dir, names);
  {
    base::MutexLock l(mu_);
    std::erase_if(ignored_, [&](const std::string& n) {
      return !std::binary_search(names.begin(), names.end(), n);
    });
  }
  flushCounts c;
  int leftAside = 0;  // rejected, or not a queue file at all
  for (const std::string& name : names) {
    // A stop ends the pass between files; what is left stays queued.
    if (stop.stop_requested()) {
      c.failed = listed - c.sent - leftAside;
      return c;
    }
    auto entry = openEntry(dir, name);
    if (!entry) {
      const base::Error& err = entry.error();
      if (err.is(base::Code::kNotPlainFile)) {
        if (noteIgnored(name)) {
          base::log::printf("[siem][queue] WARNING: ignoring %s, left in place and never sent: %v",
                            name, err);
        }
        if (std::binary_search(regular.begin(), regular.end(), name)) ++leftAside;
      } else if (!err.is(base::Code::kNotFound)) {
        base::log::printf("[siem][queue] failed to read %s: %v", name, err);
        (void)removeFile(platform::joinPath(dir, name));
      }
      continue;
    }
    forgetIgnored(name);
    const std::string& path = entry->path;
    const base::Duration age = clock_.now().sub(entry->file.modTime);
    if (age > kQueueMaxAge) {
      base::log::printf("[siem][queue] dropping expired event: %s (age=%s)", name,
                        age.round(base::kSecond));
      (void)removeFile(path);
      continue;
    }
    auto body = entry->read();
    if (!body) {
      base::log::printf("[siem][queue] failed to read %s: %v", name, body.error());
      (void)removeFile(path);
      continue;
    }
    SIEMSendResult r = sendToSIEM(cx_, *body, stop);
    // A send cut short by the stop keeps its file, without a line.
    if (!r.error && stop.stop_requested()) {
      c.failed = listed - c.sent - leftAside;
      return c;
    }
    if (!r.error && isRefusal(r.status) && refusedEnough(path)) {
      // Refused again: the SIEM will never take this file; newer events
      // must not wait behind it.
      if (auto moved = moveToRejected(cx_, dir, name)) {
        base::log::printf("[siem][queue] SIEM refused %s twice (%v); moved it to %s", name,
                          r.error.error(), *moved);
        forgetRefusals(path);
        ++leftAside;
        continue;
      } else {
        base::log::printf("[siem][queue] cannot move refused %s aside: %v", name, moved.error());
      }
    }
    if (!r.error) {
      base::log::printf("[siem][queue] retry failed for %s: %v (stopping flush, %d remaining)",
                        name, r.error.error(), listed - c.sent - leftAside - 1);
      c.failed = listed - c.sent - leftAside;
      return c;
    }
    (void)removeFile(path);
    forgetRefusals(path);
    ++c.sent;
  }
  return c;
}

base::Duration SIEMQueue::retryInterval() const {
  base::MutexLock l(mu_);
  return interval_;
}

void SIEMQueue::adjustInterval(const flushCounts& c) {
  base::MutexLock l(mu_);
  if (c.failed > 0 && c.sent == 0) {
    interval_ = std::min(interval_ + interval_, kRetryMaxInterval);
    base::log::printf("[siem][queue] all %d retries failed, backing off to %s", c.failed,
                      interval_);
  } else if (c.sent > 0) {
    interval_ = retryBase_;
    if (c.failed == 0) {
      base::log::printf("[siem][queue] flushed %d events successfully", c.sent);
    } else {
      base::log::printf("[siem][queue] flushed %d events, %d still failing", c.sent, c.failed);
    }
  }
}

void SIEMQueue::flushLoop(std::stop_token own) {
  // Stopped by stopFlusher or by the enterprise side's background stop;
  // the pass and its sends carry it.
  EitherStop either(std::move(own), cx_.stops.backgroundStop());
  const std::stop_token stop = either.token();
  while (!stop.stop_requested()) {
    if (!clock_.sleepFor(retryInterval(), stop)) return;
    flushCounts c = flush(stop);
    if (stop.stop_requested()) return;
    adjustInterval(c);
    base::MutexLock l(mu_);
    ++passes_;
    passesCv_.notify_all();
  }
}

void SIEMQueue::startFlusher() {
  stopFlusher();
  {
    base::MutexLock l(mu_);
    interval_ = retryBase_;
    passes_ = 0;
  }
  base::log::printf("[siem][queue] retry flusher started (base=%s, max=%s, maxAge=%s, capacity=%d)",
                    retryBase_, kRetryMaxInterval, kQueueMaxAge, kQueueCapacity);
  flusher_ = std::jthread([this](std::stop_token stop) { flushLoop(std::move(stop)); });
}

void SIEMQueue::stopFlusher() {
  if (!flusher_.joinable()) return;
  flusher_.request_stop();
  flusher_.join();
}

bool SIEMQueue::waitForFlushPasses(uint64_t n, base::Duration timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout.chrono();
  base::MutexLock l(mu_);
  while (passes_ < n) {
    if (passesCv_.wait_until(l.native(), end) == std::cv_status::timeout) return passes_ >= n;
  }
  return true;
}

}  // namespace enterprise
