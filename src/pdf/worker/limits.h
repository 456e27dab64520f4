// The bounds of the PDF workers, in one place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/time.h"
#include "pdf/parse/pipeline.h"

namespace pdf::worker {

// The memory one worker may use for a document read on one thread.
inline constexpr uint64_t kWorkerBaseMemory = 1ull << 30;

// Each thread past the first that reads a document's text holds a heap
// arena and a stack of its own and its own opened copy of the document in
// the text library: the worker may use this much more for each.
inline constexpr uint64_t kTextReaderAllowance = 160ull << 20;

// The memory one worker may use, its text readers' copies included: its
// address space where the build allows a limit on it, else its resident
// size. The agent hands its cap (PoolOptions::memoryCap) to the worker,
// which limits its address space to that number and nothing more, and
// watches the worker's resident size against the same number: the two
// bounds are one, and the agent's line names it.
inline constexpr uint64_t workerMemoryCap(uint64_t base) {
  return base + kTextReaderAllowance * static_cast<uint64_t>(kMaxTextThreads - 1);
}
inline constexpr uint64_t kWorkerMemoryCap = workerMemoryCap(kWorkerBaseMemory);

// The workers hold together at most this share of the memory the agent may
// count on (the machine's, or its control group's limit when that is
// lower), in percent, unless the agent is given another (-pdf-memory-share).
inline constexpr int kDefaultMemorySharePercent = 25;

// One worker's bound is read from the share: the share divided among this
// many documents, within kMinWorkerMemory and kWorkerMemoryCap. So a
// machine of 24 GiB runs four documents at once at 1504 MiB each, one of
// 8 GiB four at 512 MiB each; a share below kMinWorkerMemory still runs
// one document at a time.
inline constexpr uint64_t kDocumentsWithinShare = 4;
inline constexpr uint64_t kMinWorkerMemory = 512ull << 20;

// The share in bytes: `percent` (1 to 100) of `memory`. Memory that cannot
// be read leaves room for kDocumentsWithinShare workers of kWorkerMemoryCap.
inline constexpr uint64_t memoryShareOf(uint64_t memory, int percent) {
  if (memory == 0) return kWorkerMemoryCap * kDocumentsWithinShare;
  return memory / 100 * static_cast<uint64_t>(std::clamp(percent, 1, 100));
}
inline constexpr uint64_t workerMemoryBound(uint64_t share) {
  return std::clamp(share / kDocumentsWithinShare, kMinWorkerMemory, kWorkerMemoryCap);
}

// The text threads a worker bounded to `cap` has the allowance for: one,
// and one more for each kTextReaderAllowance past kWorkerBaseMemory, up to
// kMaxTextThreads.
inline constexpr int textThreadsWithin(uint64_t cap) {
  if (cap <= kWorkerBaseMemory) return 1;
  const uint64_t more = (cap - kWorkerBaseMemory) / kTextReaderAllowance;
  return static_cast<int>(std::min<uint64_t>(1 + more, kMaxTextThreads));
}

// A worker whose resident size is above this after a document is ended, so
// that the memory a large document took goes back to the system; the next
// document starts a fresh one.
inline constexpr uint64_t kWorkerRecycleRSS = 256ull << 20;

// How long a worker waits after a document for work of it that outlived it
// (an abandoned OCR run, asked to stop) to end before it gives its verdict;
// one where it still runs then is ended after the verdict.
inline constexpr base::Duration kLeftoverWait = base::Duration(200'000'000);

// How long past the document's deadline the agent waits for the worker's
// verdict before it ends the worker.
inline constexpr base::Duration kDeadlineGrace = base::Duration(1'000'000'000);

// How long a new worker may take to start (load its libraries, enter its
// sandbox) before it is given up. The start counts against the deadline of
// the document that waits for it.
inline constexpr base::Duration kWorkerStartLimit = base::Duration(10'000'000'000);

// How often the agent looks at a busy worker (its resident size).
inline constexpr base::Duration kWatchInterval = base::Duration(20'000'000);

// The most the agent keeps of the stage results of one document (what it
// scores when the worker does not give its verdict), shared out among the
// stages so that a large result of one cannot crowd out another: the
// structural and text results always have their room. A stage whose result
// passes its share is kept as that stage's error. A stage the table does
// not name has the smallest share.
struct StageShare {
  const char* label;
  size_t bytes;
};
inline constexpr StageShare kStageShares[] = {
    {"structural", 4u << 20},   {"images", 16u << 20},    {"text", 32u << 20}, {"js", 64u << 20},
    {"embeddedfile", 2u << 20}, {"fontmatrix", 2u << 20}, {"xfa", 2u << 20},   {"uri", 2u << 20},
    {"fontprogram", 2u << 20},  {"ocr", 2u << 20},
};
inline constexpr size_t kOtherStageShare = 2u << 20;
// The most stages of one document the agent keeps results of.
inline constexpr size_t kMaxKeptStages = 32;

// Admission: a document that has waited this long with every slot busy is
// given an extra slot, up to the pool's size in extra slots (so at most twice
// the number of cores documents at once), so that documents that hold
// every worker for their whole deadline do not starve the next one.
inline constexpr base::Duration kAdmissionWait = base::Duration(250'000'000);

// Once a worker's extraction has ended, its signals run without the
// document's deadline; a worker whose signals take longer than this is
// taken to hang and is ended.
inline constexpr base::Duration kSignalsHangBound = base::Duration(30'000'000'000);

// Idle workers past the one kept warm are ended once no document has come
// for this long; the check runs every kRetireCheck.
inline constexpr base::Duration kIdleRetire = base::Duration(50'000'000'000);
inline constexpr base::Duration kRetireCheck = base::Duration(1'000'000'000);
// The worker kept warm is replaced by a fresh one when its resident size
// grew by more than this since it was ready (what its documents left in
// its heap).
inline constexpr uint64_t kWarmGrowth = 4ull << 20;

// The exit status of a worker whose allocation failed at the memory cap.
inline constexpr int kExitMemoryCap = 86;

// The name of the worker executable, beside the agent's.
inline constexpr const char* kWorkerExecutable = "pelagrin-pdf-worker";

}  // namespace pdf::worker
