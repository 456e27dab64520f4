// The retry queue of SIEM events: one file a failed event in "siem_queue"
// of the per-user folder, resent oldest first by a background flusher that
// backs off while the SIEM stays unreachable.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "base/time.h"

namespace enterprise {

class Context;

inline constexpr base::Duration kRetryBaseInterval = base::Duration(30'000'000'000);
inline constexpr base::Duration kRetryMaxInterval = base::Duration(300'000'000'000);
// A queued event older than this (by its file's modification time) is
// dropped.
inline constexpr base::Duration kQueueMaxAge = base::kHour * 24;
// Folder entries of any kind.
inline constexpr size_t kQueueCapacity = 500;

// "siem_queue" in configDir.
std::string queueDir(const Context& cx);
// "rejected" in configDir, beside the queue: the files that the SIEM
// refused on two passes, kept and never deleted.
std::string rejectedDir(const Context& cx);
// An enqueue error as told to a client: its text without the queue's path
// ("failed to write queue file: no space left on device").
std::string queueFailureText(const base::Error& err);

struct flushCounts {
  int sent = 0;
  int failed = 0;
};

// The queue and its flusher, owned by the enterprise side, in the folder of
// its context `cx` (which must outlive the queue), sending with its
// settings. Queue names and ages read its clock; the flusher sleeps on it
// and starts from the options' retryBaseInterval. start/stopFlusher are
// called by the owner, one at a time; the rest from any thread.
class SIEMQueue {
 public:
  explicit SIEMQueue(Context& cx);
  ~SIEMQueue();  // stops the flusher
  SIEMQueue(const SIEMQueue&) = delete;
  SIEMQueue& operator=(const SIEMQueue&) = delete;

  // Creates queueDir (and missing parents) with mode 0700, removes the
  // temporary files of writes that never finished (one line gives their
  // number) and logs each queued file that is not a JSON document.
  // Entries that are not plain files of the agent's own are not read.
  base::Result<void> init();

  // Writes `body` as one queue file "<unix nanoseconds>.json" (through a
  // temporary name and a rename), dropping the oldest entry first when the
  // folder is full. Names are unique and sort in the order of queueing.
  base::Result<void> enqueue(std::string_view body) EXCLUDES(mu_);
  // Removes the lowest-named ".json" file (none: nothing to do).
  base::Result<void> dropOldest() EXCLUDES(mu_);

  // One pass over the queue, oldest first: expired and unreadable files are
  // removed, the others sent unchanged until the first failure. A file that
  // the SIEM refuses (a 4xx other than 408 and 429) on a second pass is
  // moved to rejectedDir and the pass goes on. Each entry is opened without
  // following a link and without waiting, and read only when the open file
  // is a regular file with one name, owned by the agent's user (its age and
  // size are the open file's); anything else is left in place, never read
  // or sent, and logged once. `stop` ends the pass between files and cuts
  // its send short; what is left stays queued.
  flushCounts flush(const std::stop_token& stop) EXCLUDES(mu_);

  // The flusher's present wait.
  base::Duration retryInterval() const EXCLUDES(mu_);

  // Starts the flusher (a restart when it runs): sleeps the present wait,
  // runs a pass and adjusts the wait: doubled up to 300 s after a pass with
  // only failures, back to the base after a pass that sent anything. Logs
  // "[siem][queue] retry flusher started (...)".
  void startFlusher() EXCLUDES(mu_);
  // Stops the flusher and waits for a running pass to end. Safe when it
  // does not run.
  void stopFlusher();
  // Waits until the flusher has completed `n` passes since its start (tests).
  bool waitForFlushPasses(uint64_t n, base::Duration timeout) EXCLUDES(mu_);

 private:
  std::string nextName(const std::string& dir) REQUIRES(mu_);
  bool refusedEnough(const std::string& path) EXCLUDES(mu_);
  void forgetRefusals(const std::string& path) EXCLUDES(mu_);
  void keepRefusalsOf(const std::string& dir, const std::vector<std::string>& names) EXCLUDES(mu_);
  bool noteIgnored(const std::string& name) EXCLUDES(mu_);
  void forgetIgnored(const std::string& name) EXCLUDES(mu_);
  void adjustInterval(const flushCounts& c) EXCLUDES(mu_);
  void flushLoop(std::stop_token own);

  Context& cx_;
  const base::Clock& clock_;
  const base::Duration retryBase_;

  // Writers take turns under mu_: each lists, drops and writes alone, so
  // writers posting at once cannot all take the same free place. The pass
  // takes it only for the refusals and the wait.
  mutable base::Mutex mu_;
  std::condition_variable passesCv_;
  // The last queue name given: names are the clock's nanoseconds, else the
  // next number after it (two events within the clock's resolution).
  int64_t lastName_ GUARDED_BY(mu_) = 0;
  // Refusals of queued files by the SIEM (a 4xx that is not a time-out or
  // a rate limit), by path; a file refused on two passes leaves the queue.
  // Held in memory: after a restart a file gets two more passes.
  std::map<std::string, int> refusals_ GUARDED_BY(mu_);
  // The entries of the folder that are not plain files of the agent's own
  // and have been logged, by name, while they stay so.
  std::set<std::string> ignored_ GUARDED_BY(mu_);
  base::Duration interval_ GUARDED_BY(mu_);
  uint64_t passes_ GUARDED_BY(mu_) = 0;

  std::jthread flusher_;  // started and stopped by the owner only
};

}  // namespace enterprise
