// The bounds of the PDF workers, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/time.h"

namespace pdf::worker {

// The memory one worker may use: its address space where the build allows
// a limit on it, else its resident size, which the agent watches.
inline constexpr uint64_t kWorkerMemoryCap = 1ull << 30;

// A worker whose resident size is above this after a document is ended, so
// that the memory a large document took goes back to the system; the next
// document starts a fresh one.
inline constexpr uint64_t kWorkerRecycleRSS = 256ull << 20;

// How long past the document's deadline the agent waits for the worker's
// verdict before it ends the worker.
inline constexpr base::Duration kDeadlineGrace = base::Duration(1'000'000'000);

// How long a new worker may take to start (load its libraries, enter its
// sandbox) before it is given up. The start counts against the deadline of
// the document that waits for it.
inline constexpr base::Duration kWorkerStartLimit = base::Duration(10'000'000'000);

// How often the agent looks at a busy worker (resident size, client).
inline constexpr base::Duration kWatchInterval = base::Duration(20'000'000);

// The most the agent keeps of the stage results of one document (what it
// scores when the worker does not give its verdict); a stage whose result
// would pass it is not kept.
inline constexpr size_t kMaxKeptResultBytes = 64u << 20;

// The exit status of a worker whose allocation failed at the memory cap.
inline constexpr int kExitMemoryCap = 86;

// The name of the worker executable, beside the agent's.
inline constexpr const char* kWorkerExecutable = "pelagrin-pdf-worker";

}  // namespace pdf::worker
