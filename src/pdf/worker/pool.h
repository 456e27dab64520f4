// The agent's pool of PDF workers, a PDFScorer: each document is scored by
// scorePDFBytes in a worker process, so that a crash, a hang or a memory
// blow-up inside the PDF libraries ends that worker, not the agent.
//
// Workers start when a document needs one and serve document after
// document, each scored against the agent's policy and reference data,
// which go with the job when the worker's copy is older. While the pool has
// room, one more is started ahead, so that a document seldom waits for a
// start, which counts against its deadline. A worker that dies is replaced
// by a fresh one, and so is one that dies while it starts (while the
// deadline leaves time); one whose resident size grew past
// kWorkerRecycleRSS is ended after its document.
// `size` documents are analysed at once; a document that finds every slot
// busy for kAdmissionWait takes one of `extraSlots` more (as many again by
// default), so that documents that hold every worker to their deadline do
// not decide the verdict of the next one; past those it waits within its
// own deadline. Idle workers past one are ended kIdleRetire after the last
// document, so that the memory of a burst goes back.
//
// The workers hold together at most the pool's memory share: each document
// under way counts its worker's bound, each worker without a document the
// most an idle one keeps (recycleRSS). A document that would pass the share
// waits for room within its deadline (idle workers past one are ended to
// make it), and one that finds none is answered as a document that found
// no worker; a spare is started ahead only while it fits. One document at
// a time is let in whatever the share.
//
// Nothing a worker says is trusted: its log lines and crash stacks are
// logged line by line, escaped, and its standard output and error are a
// pipe whose lines are logged escaped after "[pdf_worker] output: ".
//
// The worker hands each stage's result to the agent as the stage ends.
// After a crash by a signal inside a guarded unit (or the worker passing its
// memory bound while a unit runs), the unit's crash line is logged (with the
// stack the worker's handler wrote) and the document runs again in a fresh
// worker told that the unit crashed and given the stages already delivered,
// so the other units give their real results; a crash outside every unit,
// or a second crash of a unit, gives the top-level panic line and
// "pdf_parse_panic". Past the deadline and its grace the worker is ended,
// and the stages that ended are scored as a result after the deadline is
// (so are they after a crash with no time left for another run);
// "pdf_parse_timeout" only when they hold nothing usable. A worker whose
// extraction has ended runs its signals free of the deadline, up to
// kSignalsHangBound. Past the memory
// bound outside every unit, "pdf_parse_error".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "pdf/job.h"
#include "pdf/parse/deadline.h"
#include "pdf/scoring.h"
#include "pdf/worker/crash_lines.h"
#include "pdf/worker/limits.h"
#include "platform/child_process.h"
#include "records/verdict.h"

namespace pdf::worker {

struct PoolOptions {
  std::string workerPath;  // the worker executable
  size_t size = 0;         // 0: the number of cores (at least 1)
  // The slots a document may take past `size` once it has waited
  // kAdmissionWait with every slot busy; none: as many as `size`.
  std::optional<size_t> extraSlots;
  // The memory the workers may hold together, in bytes; 0: the share
  // `memorySharePercent` of what the agent may count on (the machine's
  // memory, or its control group's limit when lower).
  uint64_t memoryShare = 0;
  int memorySharePercent = kDefaultMemorySharePercent;
  // One worker's bound (its address space; its resident size in sanitizer
  // builds); 0: workerMemoryBound of the share.
  uint64_t memoryCap = 0;
  uint64_t recycleRSS = kWorkerRecycleRSS;
  base::Duration grace = kDeadlineGrace;
  // A document's time in the pool, from its arrival to its verdict.
  base::Duration deadline = kParseDeadline;
  // A worker's time to start, from its launch to its first word.
  base::Duration startLimit = kWorkerStartLimit;
  // The guarded units the workers may name, with their crash lines.
  CrashLines crashLines = CrashLines::standard();
};

class WorkerPool final : public PDFScorer {
 public:
  // `setup` gives the pool's clock (its times and the documents'
  // deadlines), the policy and the reference data that go to the workers
  // with their jobs, and scores the stages a worker delivered before it was
  // ended; its pipeline is the workers' own.
  WorkerPool(PoolOptions options, ScoringSetup setup);
  // Stops the pool.
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Scores one document in a worker; never fails. took_ms is left to the
  // caller.
  records::scoreResp score(const PDFJob& job) override;

  // Ends every worker at once and refuses further documents; documents
  // under way or waiting are answered at once. Idempotent.
  void stop();

  size_t size() const;
  // The memory the workers may hold together, and one worker's bound.
  uint64_t memoryShare() const;
  uint64_t memoryCap() const;
  // The most descriptors the pool holds at once (its workers, their starts,
  // the documents under way), which the agent keeps free for it.
  size_t descriptorsNeeded() const;
  // The process ids of the running workers, busy or idle.
  std::vector<platform::ProcessId> workerPids() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The pool's size on this machine: the number of cores, at least 1.
size_t defaultPoolSize();

}  // namespace pdf::worker
