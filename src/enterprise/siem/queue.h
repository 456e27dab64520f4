// The retry queue of SIEM events: one file a failed event in "siem_queue"
// of the per-user folder, resent oldest first by a background flusher that
// backs off while the SIEM stays unreachable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"

namespace enterprise {

inline constexpr base::Duration kRetryBaseInterval = base::Duration(30'000'000'000);
inline constexpr base::Duration kRetryMaxInterval = base::Duration(300'000'000'000);
// A queued event older than this (by its file's modification time) is
// dropped.
inline constexpr base::Duration kQueueMaxAge = base::kHour * 24;
// Folder entries of any kind.
inline constexpr size_t kQueueCapacity = 500;

// "siem_queue" in configDir.
std::string queueDir();
// "rejected" in configDir, beside the queue: the files that the SIEM
// refused on two passes, kept and never deleted.
std::string rejectedDir();
// Creates queueDir (and missing parents) with mode 0700, removes the
// temporary files of writes that never finished (one line gives their
// number) and logs each queued file that is not a JSON document.
base::Result<void> initRetryQueue();

// An enqueue error as told to a client: its text without the queue's path
// ("failed to write queue file: no space left on device").
std::string queueFailureText(const base::Error& err);

// Writes `body` as one queue file "<unix nanoseconds>.json" (through a
// temporary name and a rename), dropping the oldest entry first when the
// folder is full. Names are unique and sort in the order of queueing.
base::Result<void> enqueueEvent(std::string_view body);
// Removes the lowest-named ".json" file (none: nothing to do).
base::Result<void> dropOldestQueuedEvent();

struct flushCounts {
  int sent = 0;
  int failed = 0;
};
// One pass over the queue, oldest first: expired and unreadable files are
// removed, the others sent unchanged until the first failure. A file that
// the SIEM refuses (a 4xx other than 408 and 429) on a second pass is moved
// to rejectedDir and the pass goes on. Ages are read from `clock`.
flushCounts flushQueue(const base::Clock& clock);
flushCounts flushQueue();  // with siemClock()

// The flusher's present wait.
base::Duration retryInterval();

// Starts the flusher (a restart when it runs): sleeps the present wait on
// `clock` (which must outlive it), runs a pass and adjusts the wait: doubled
// up to 300 s after a pass with only failures, back to 30 s after a pass
// that sent anything. Logs "[siem][queue] retry flusher started (...)".
void startRetryFlusher(const base::Clock& clock = base::systemClock());
// Stops the flusher and waits for a running pass to end. Safe when it does
// not run.
void stopRetryFlusher();
// Waits until the flusher has completed `n` passes since its start (tests).
bool waitForFlushPasses(uint64_t n, base::Duration timeout);

}  // namespace enterprise
