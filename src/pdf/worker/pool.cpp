// A document's way through the pool, in steps that each return the
// document's verdict when it ends there and none when it goes on:
//
//   waitForSlot   one of the `size` slots, or after kAdmissionWait one of
//                 the extra ones, within the deadline
//   readyWorker   an idle worker that is still alive, or a started one
//                 (awaitStart waits for its Ready frame), replacing a
//                 worker lost on the way while the deadline leaves time
//   runOnce       the job goes out (prepareJob), the run is followed to
//                 its end (watch), and judged: the verdict, the stages
//                 kept scored (scoreKept), or after a crash in a unit its
//                 crash line and another run (afterCrash)
#include "pdf/worker/pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <utility>

#include "base/format.h"
#include "base/json/bind.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "net/url_redaction.h"
#include "pdf/extract/ocr.h"
#include "pdf/parse/deadline.h"
#include "pdf/parse/pipeline.h"
#include "pdf/scoring.h"
#include "pdf/worker/kept_record.h"
#include "pdf/worker/protocol.h"
#include "pdf/worker/refdata_file.h"
#include "pdf/worker/run_watch.h"
#include "pdf/worker/worker_process.h"
#include "platform/child_process.h"
#include "platform/memory_limit.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"

namespace pdf::worker {

namespace {

constexpr int64_t kNanosPerMs = 1'000'000;
// The socket is read in pieces of this size.
constexpr size_t kReadChunk = 64 * 1024;
// The most units of one document that may crash and be run around.
constexpr size_t kMaxCrashedUnits = 64;
// The most workers lost at their start that one document replaces.
constexpr size_t kMaxLostWorkers = 8;

// The crash value of a unit whose worker passed its memory bound, as its
// guard reports a refused allocation.
constexpr std::string_view kMemoryCrashValue = "std::bad_alloc";

// What a step of a document gives: its verdict when the document ends
// there, none when it goes on.
using Ends = std::optional<records::scoreResp>;

// One running worker, as the agent holds it. Dropping it kills and reaps
// the process and closes its socket and the read end of its crash pipe.
struct Worker {
  platform::ChildProcess process;
  base::UniqueFd sock;
  base::UniqueFd crash;  // read end of its crash pipe, non-blocking
  // Read end of the pipe that is its standard output and error,
  // non-blocking; none once it has ended. What it holds is relayed line by
  // line, escaped (relayOutput).
  base::UniqueFd output;
  std::string outputPending;  // a line not yet ended
  // It has sent its Ready frame (a spare started ahead may still be
  // loading its libraries); when it was started.
  bool ready = false;
  int64_t startedMono = 0;
  uint64_t readyBytes = 0;  // its resident size once it was ready
  // The policy and the reference data it holds; newer ones are sent with
  // the next document.
  std::shared_ptr<const records::Policy> policySent;
  std::shared_ptr<const refdata::Snapshot> refdataSent;

  platform::ProcessId pid() const { return process.pid(); }
};

static_assert(kWorkerSocketFd == 3 && kWorkerCrashFd == 4,
              "a started child's descriptors are numbered from 3 in the order handed");

base::Result<Worker> startWorker(const PoolOptions& opts, const base::Clock& clock) {
  auto sock = platform::socketPair();
  if (!sock) return sock.error();
  auto crash = platform::pipe();
  if (!crash) return crash.error();
  auto output = platform::pipe();
  if (!output) return output.error();
  auto child = platform::startChild(
      {opts.workerPath,
       {std::to_string(platform::currentProcessId()), std::to_string(opts.memoryCap)},
       {sock->childEnd.get(), crash->writeEnd.get()},
       output->writeEnd.get()});
  if (!child) return child.error();
  Worker w;
  w.process = std::move(*child);
  w.sock = std::move(sock->parentEnd);
  w.crash = std::move(crash->readEnd);
  w.output = std::move(output->readEnd);
  w.startedMono = clock.monoNanos();
  return w;
}

// Relays what the worker wrote to its standard output and error, each line
// escaped after "[pdf_worker] output: "; a line past kMaxOutputLine goes
// as far as it came. Its end closes the pipe.
constexpr size_t kMaxOutputLine = 64 * 1024;

void relayOutput(Worker& w) {
  if (!w.output) return;
  char chunk[4096];
  for (;;) {
    platform::ReadResult got = platform::readSome(w.output.get(), chunk);
    if (got.state == platform::ReadResult::State::NothingYet) break;
    if (!got.data()) {
      w.output.reset();
      break;
    }
    w.outputPending.append(chunk, got.bytes);
  }
  for (;;) {
    size_t end = w.outputPending.find('\n');
    if (end == std::string::npos) {
      if (w.outputPending.size() < kMaxOutputLine && w.output) return;
      if (w.outputPending.empty()) return;
      end = w.outputPending.size();
    }
    base::log::printf("[pdf_worker] output: %s", std::string_view(w.outputPending).substr(0, end));
    w.outputPending.erase(0, std::min(end + 1, w.outputPending.size()));
  }
}

// An idle worker says nothing: one whose socket reads (or fails) is gone.
bool saysSomething(const Worker& w) {
  platform::Readable sock{w.sock.get()};
  auto said = platform::waitReadable({&sock, 1}, 0);
  return !said || *said != 0;
}

// Waits until `endMono` for a new worker's Ready frame: true once it came,
// false when the time is up first, an error when the worker ended or spoke
// out of turn.
base::Result<bool> waitReady(Worker& w, int64_t endMono, const base::Clock& clock) {
  std::string buf;
  for (;;) {
    const int64_t left = endMono - clock.monoNanos();
    if (left <= 0) return false;
    platform::Readable fds[2] = {{w.sock.get()}, {w.output.get()}};
    auto ready = platform::waitReadable(
        {fds, w.output ? 2u : 1u}, static_cast<int>(std::min<int64_t>(left / kNanosPerMs + 1, 50)));
    if (!ready) return ready.error();
    if (fds[1].ready) relayOutput(w);
    if (!fds[0].ready) continue;
    char chunk[256];
    platform::ReadResult got = platform::readSome(w.sock.get(), chunk);
    if (!got.data()) return base::Error("the worker ended while it started");
    buf.append(chunk, got.bytes);
    auto f = takeFrame(buf);
    if (!f) return f.error();
    if (*f) {
      if ((*f)->type != FrameType::Ready || !buf.empty()) return base::Error("unexpected frame");
      return true;
    }
  }
}

// One document's way through the pool: its times, what the stages of its
// runs delivered and the units that crashed in them, and the verdicts it
// can end with.
struct Document {
  Document(const PDFJob& j, const PoolOptions& opts, const ScoringSetup& s, int64_t startMono)
      : job(j),
        setup(s),
        arrived(startMono),
        limit(opts.deadline),
        deadline(startMono + opts.deadline.count()),
        hard(deadline + opts.grace.count()) {}

  const PDFJob& job;
  // What the stages kept are scored with: the pool's clock, policy and
  // reference data.
  const ScoringSetup& setup;
  int64_t arrived;
  // Everything counts against the deadline: the wait for a slot, the start
  // of a worker and every run of the document. Past `hard` (the deadline
  // and its grace) a worker is ended.
  base::Duration limit;
  int64_t deadline;
  int64_t hard;
  base::UniqueFd file;  // the document as a sealed file
  // What the stages of the document's runs delivered. When no run gives
  // the verdict and no time is left for another, it is scored as a result
  // that came after the deadline.
  KeptRecord kept;
  // The units that crashed in earlier runs, in order, with their crash
  // values; each run after a crash skips the lines before the start of the
  // last one.
  std::vector<CrashedUnit> crashed;
  // Workers that died before they heard of the document (killed while
  // they waited or started, say); each is replaced, uncharged, while the
  // deadline leaves time, up to kMaxLostWorkers.
  size_t lostWorkers = 0;
  bool mayReplaceLostWorker() {
    if (lostWorkers >= kMaxLostWorkers || setup.clock.monoNanos() >= deadline) return false;
    ++lostWorkers;
    return true;
  }

  const std::string& url() const { return job.sourceURL; }
  bool hasCrashed(const std::string& key) const {
    return std::any_of(crashed.begin(), crashed.end(),
                       [&](const CrashedUnit& c) { return c.key == key; });
  }
  std::optional<std::string> lastCrashedUnit() const {
    if (crashed.empty()) return std::nullopt;
    return crashed.back().key;
  }
  std::optional<std::string> lastCrashValue() const {
    if (crashed.empty()) return std::nullopt;
    return crashed.back().value;
  }

  records::scoreResp stopped() const { return failureVerdict(url(), "pdf_parse_timeout"); }
  records::scoreResp timedOut() const {
    base::log::printf("[/score-pdf] parse timeout for source=%q after %v", net::redactURL(url()),
                      limit);
    return failureVerdict(url(), "pdf_parse_timeout");
  }
  static void logUnavailable(const base::Error& e) {
    base::log::printf("[/score-pdf] PDF worker unavailable: %v", e);
  }
  records::scoreResp unavailable(const base::Error& e) const {
    logUnavailable(e);
    return failureVerdict(url(), "pdf_parse_error");
  }
  // The stages that ended, the one that was running with its error
  // (`crashValue`: it crashed; none: the worker was ended at the deadline
  // plus its grace); "pdf_parse_timeout" when they hold nothing usable.
  records::scoreResp scoreKept(const std::optional<std::string>& crashValue) const {
    ParsedPDF rec = kept.record(crashValue);
    if (!usableRecord(rec)) return timedOut();
    // The worker ended before its gate: the line that a late result logs.
    if (!kept.reachedOCRStage()) logOCRGate(rec, deadlineExceeded(), isImageOnlyContent(rec));
    return scoreRecord(setup, rec, job);
  }
  // Once a run has crashed, a run after it that cannot start or begin in
  // time leaves what the runs delivered.
  records::scoreResp noRunInTime() const {
    if (auto crash = lastCrashValue()) return scoreKept(crash);
    return timedOut();
  }
  records::scoreResp noWorker(const base::Error& e) const {
    auto crash = lastCrashValue();
    if (!crash) return unavailable(e);
    logUnavailable(e);
    return scoreKept(crash);
  }
};

// A job as it goes to a worker: its frame, the descriptors that ride with
// it (held until the run ends), and the policy and reference data it
// scores against.
struct JobToSend {
  std::string frame;
  std::vector<int> fds;
  std::shared_ptr<const records::Policy> policy;
  std::shared_ptr<const refdata::Snapshot> snapshot;
  std::shared_ptr<base::UniqueFd> refdataCopy;
  base::UniqueFd replay;
};

// The pool's side of following one run: its read buffer (on the heap: this
// runs on a connection thread, whose stack is small), whether the crash
// pipe is still open, and whether the pool killed the worker.
struct Following {
  std::vector<char> chunk = std::vector<char>(kReadChunk);
  std::vector<base::UniqueFd> files;  // the descriptors of one read
  bool crashOpen = true;
  bool killed = false;
};

// Reads what the crash pipe holds into `run`; false once it has ended (or
// failed), and it is not watched again.
bool readCrashPipe(const Worker& w, RunWatch& run, Following& f, const base::Clock& clock) {
  for (;;) {
    platform::ReadResult got = platform::readSome(w.crash.get(), f.chunk);
    if (!got.data()) return got.state == platform::ReadResult::State::NothingYet;
    run.crashBytes({f.chunk.data(), got.bytes}, clock.monoNanos());
  }
}

int millisRoundedUp(int64_t nanos) {
  return static_cast<int>(std::max<int64_t>(1, (nanos + kNanosPerMs - 1) / kNanosPerMs));
}

// The memory share and one worker's bound, where the options leave them to
// the machine.
void resolveMemoryBounds(PoolOptions& o) {
  if (o.memoryShare == 0) {
    o.memoryShare = memoryShareOf(platform::memoryLimits().effective(), o.memorySharePercent);
  }
  if (o.memoryCap == 0) o.memoryCap = workerMemoryBound(o.memoryShare);
}

// The documents under way at most by the memory share (at least one).
size_t documentsWithinShare(const PoolOptions& o) {
  return static_cast<size_t>(std::max<uint64_t>(1, o.memoryShare / o.memoryCap));
}

// The descriptors the agent holds for one worker: its socket and the read
// ends of its crash pipe and output; a start holds six more for a moment
// (the child's ends and their copies), and starts go one at a time.
constexpr size_t kDescriptorsPerWorker = 3;
constexpr size_t kDescriptorsPerStart = 6;
// One document's at most: its file and the results of earlier runs that go
// along, the stage results kept, the files that came ahead of their frames
// and those of one read, and two for a moment (a mapping's copy, a look at
// the worker's size).
constexpr size_t kDescriptorsPerDocument = 2 + kMaxKeptStages + 2 * kMaxPendingFiles + 2;

// The descriptors of `documents` documents under way: a worker each and a
// spare, one start, and the reference data's copy with the one being made.
size_t descriptorsFor(size_t documents) {
  return (documents + 1) * kDescriptorsPerWorker + kDescriptorsPerStart +
         documents * kDescriptorsPerDocument + 2;
}

}  // namespace

size_t defaultPoolSize() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

struct WorkerPool::Impl {
  Impl(PoolOptions o, ScoringSetup s) : opts(std::move(o)), setup(std::move(s)) {
    if (opts.size == 0) opts.size = defaultPoolSize();
    if (!opts.extraSlots) opts.extraSlots = opts.size;
    if (opts.grace > kDeadlineGrace) opts.grace = kDeadlineGrace;
    if (opts.deadline <= base::Duration(0)) opts.deadline = kParseDeadline;
    resolveMemoryBounds(opts);
    spawner = std::jthread([this](std::stop_token st) { spawnLoop(st); });
  }

  PoolOptions opts;
  // The clock of the pool's times and the documents' deadlines, and the
  // policy and reference data that go to the workers.
  const ScoringSetup setup;

  mutable std::mutex mu;
  std::condition_variable freed;  // a slot or an idle worker became free
  bool stopped = false;
  size_t slotsTaken = 0;                   // documents under way
  std::deque<Worker> idle;                 // started, waiting for a document
  std::set<platform::ProcessId> busyPids;  // workers with a document
  size_t spawning = 0;                     // starts asked of the spawner, not yet back
  size_t sparesStarting = 0;               // of those, the spares started ahead

  // The memory the workers may hold by the pool's count: each document
  // under way its worker's bound, each worker no document holds (idle, or
  // a spare that starts) the most an idle one keeps.
  uint64_t idleFootprint() const { return std::min(opts.recycleRSS, opts.memoryCap); }
  uint64_t memoryHeldLocked() const {
    return slotsTaken * opts.memoryCap + (idle.size() + sparesStarting) * idleFootprint();
  }
  // Room in the share for one more document: its worker's bound, less what
  // the idle worker it will take holds now. Idle workers past one are ended
  // (into `ending`, dropped after the lock) while that makes room. The first
  // document always has room.
  bool roomForDocumentLocked(std::deque<Worker>& ending) {
    for (;;) {
      if (slotsTaken == 0) return true;
      const uint64_t credit = idle.empty() ? 0 : idleFootprint();
      if (memoryHeldLocked() - credit + opts.memoryCap <= opts.memoryShare) return true;
      if (idle.size() <= 1) return false;
      ending.push_back(std::move(idle.back()));
      idle.pop_back();
    }
  }
  // The answer of a document that found no room within its deadline.
  base::Error noRoomError() const {
    return base::Error(
        base::format("no room in the PDF workers' memory share of %d MiB", opts.memoryShare >> 20));
  }

  bool isStopped() const {
    std::lock_guard lock(mu);
    return stopped;
  }

  // A worker a document holds. Its pid is among the busy ones (which stop()
  // kills) while it holds a process; each way of letting it go takes the
  // pid out before the process is reaped, so that stop() never signals a
  // pid that has been reaped (and may have been given to another process).
  class BusyWorker {
   public:
    BusyWorker() = default;
    // `w` is among the busy ones already.
    BusyWorker(Impl* pool, Worker w) : pool_(pool), worker_(std::move(w)) {}
    BusyWorker(BusyWorker&& other) noexcept
        : pool_(other.pool_), worker_(std::exchange(other.worker_, std::nullopt)) {}
    BusyWorker& operator=(BusyWorker&& other) noexcept {
      if (this != &other) {
        end();
        pool_ = other.pool_;
        worker_ = std::exchange(other.worker_, std::nullopt);
      }
      return *this;
    }
    ~BusyWorker() { end(); }

    explicit operator bool() const { return worker_.has_value(); }
    Worker* operator->() { return &*worker_; }
    Worker& operator*() { return *worker_; }

    // Kills and reaps it, closes its descriptors; holds none afterwards.
    void end() {
      if (!worker_) return;
      leaveBusy();
      worker_.reset();
    }
    // Reaps a worker that has ended; how it ended. Its descriptors stay
    // open (its crash pipe may hold what is left to read) until it is let
    // go.
    platform::ExitStatus reap() {
      leaveBusy();
      return worker_->process.wait();
    }
    // Gives it back among the idle ones, or ends it once the pool has
    // stopped; holds none afterwards.
    void release() {
      if (!worker_) return;
      std::optional<Worker> ending;
      {
        std::lock_guard lock(pool_->mu);
        pool_->busyPids.erase(worker_->pid());
        if (pool_->stopped) {
          ending = std::move(*worker_);
        } else {
          pool_->idle.push_back(std::move(*worker_));
          pool_->freed.notify_one();
        }
      }
      worker_.reset();
    }

   private:
    void leaveBusy() {
      if (!worker_->process) return;
      std::lock_guard lock(pool_->mu);
      pool_->busyPids.erase(worker_->pid());
    }
    Impl* pool_ = nullptr;
    std::optional<Worker> worker_;
  };

  // A slot taken by waitForSlot, given back when the document is done.
  struct SlotHold {
    Impl& pool;
    ~SlotHold() {
      std::lock_guard lock(pool.mu);
      --pool.slotsTaken;
      pool.lastDocumentEnd = pool.setup.clock.monoNanos();
      pool.freed.notify_one();
    }
  };

  // The agent's reference data as the sealed file that goes to a worker
  // holding another snapshot, made once per snapshot.
  std::mutex refdataMu;
  std::shared_ptr<const refdata::Snapshot> refdataCopied;
  std::shared_ptr<base::UniqueFd> refdataCopy;

  base::Result<std::shared_ptr<base::UniqueFd>> refdataFile(
      const std::shared_ptr<const refdata::Snapshot>& snapshot) {
    std::lock_guard lock(refdataMu);
    if (refdataCopied != snapshot || !refdataCopy) {
      auto fd =
          platform::sealedMemoryFile("pdf-refdata", "reference data", encodeSnapshot(*snapshot));
      if (!fd) return fd.error();
      refdataCopy = std::make_shared<base::UniqueFd>(std::move(*fd));
      refdataCopied = snapshot;
    }
    return refdataCopy;
  }

  // Workers are started on one long-lived thread: the parent-death signal
  // follows the thread that started a child, and request threads end.
  struct SpawnRequest {
    bool done = false;
    std::optional<base::Result<Worker>> result;
  };
  std::mutex spawnMu;
  std::condition_variable_any spawnCv;
  std::deque<SpawnRequest*> spawnQueue;
  std::jthread spawner;

  void spawnLoop(std::stop_token st) {
    std::unique_lock lock(spawnMu);
    for (;;) {
      spawnCv.wait(lock, st, [&] { return !spawnQueue.empty(); });
      if (st.stop_requested()) {
        for (SpawnRequest* r : spawnQueue) {
          r->result = base::Result<Worker>(base::Error("the PDF workers are stopped"));
          r->done = true;
        }
        spawnQueue.clear();
        spawnCv.notify_all();
        return;
      }
      SpawnRequest* r = spawnQueue.front();
      spawnQueue.pop_front();
      lock.unlock();
      base::Result<Worker> w = startWorker(opts, setup.clock);
      lock.lock();
      r->result = std::move(w);
      r->done = true;
      spawnCv.notify_all();
    }
  }

  base::Result<Worker> spawn() {
    SpawnRequest req;
    std::unique_lock lock(spawnMu);
    if (spawner.get_stop_token().stop_requested())
      return base::Error("the PDF workers are stopped");
    spawnQueue.push_back(&req);
    spawnCv.notify_all();
    spawnCv.wait(lock, [&] { return req.done; });
    return std::move(*req.result);
  }

  // Starts one worker ahead when no idle one is left and the pool has room,
  // so that the next document, or the rerun after a crash, does not spend
  // its deadline on a start. The spare loads its libraries on its own; the
  // document that takes it reads its Ready frame.
  void startSpare() {
    {
      std::lock_guard lock(mu);
      // Each document under way holds or is getting one worker; none is
      // started ahead past the pool's size (the extra slots start their
      // own).
      if (stopped || !idle.empty() || slotsTaken + spawning >= opts.size) return;
      // Nor past the memory share.
      if (memoryHeldLocked() + idleFootprint() > opts.memoryShare) return;
      ++spawning;
      ++sparesStarting;
    }
    base::Result<Worker> w = spawn();
    std::optional<Worker> ending;  // dropped after the lock
    std::lock_guard lock(mu);
    --spawning;
    --sparesStarting;
    if (!w) return;  // the document that needs a worker will say why
    if (stopped) {
      ending = std::move(*w);
      return;
    }
    idle.push_back(std::move(*w));
    freed.notify_one();
  }

  // An idle worker (a started one before a spare that may still be
  // starting), or else a new one, whose start goes through the spawner.
  base::Result<BusyWorker> takeWorker() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        auto it = std::find_if(idle.begin(), idle.end(), [](const Worker& w) { return w.ready; });
        if (it == idle.end()) it = idle.begin();
        Worker w = std::move(*it);
        idle.erase(it);
        busyPids.insert(w.pid());
        return BusyWorker(this, std::move(w));
      }
      ++spawning;
    }
    base::Result<Worker> w = spawn();
    std::lock_guard lock(mu);
    --spawning;
    if (!w) return w.error();
    busyPids.insert(w->pid());
    return BusyWorker(this, std::move(*w));
  }

  records::scoreResp score(const PDFJob& job);
  Ends waitForSlot(const Document& doc);
  Ends readyWorker(Document& doc, BusyWorker& out);
  Ends awaitStart(Document& doc, BusyWorker& w);
  Ends runOnce(Document& doc, BusyWorker& w);
  Ends prepareJob(const Document& doc, BusyWorker& w, JobToSend& out);
  RunOutcome watch(Document& doc, BusyWorker& w, const JobToSend& job);
  std::optional<RunEnd> follow(BusyWorker& w, RunWatch& run, Following& f);
  Ends judge(Document& doc, BusyWorker& w, const JobToSend& job, RunOutcome& run);
  Ends afterCrash(Document& doc, const RunOutcome& run);

  // Idle workers retire: once no document has come for kIdleRetire, the
  // idle ones past one are ended (the one kept warm is the smallest, and is
  // itself replaced by a fresh one when it grew by kWarmGrowth since its
  // start), so that what a burst of documents took goes back to the
  // system.
  int64_t lastDocumentEnd = 0;
  std::condition_variable_any retireCv;

  void retireLoop(std::stop_token st) {
    std::unique_lock lock(mu);
    for (;;) {
      retireCv.wait_for(lock, st, kRetireCheck.chrono(), [] { return false; });
      if (st.stop_requested()) return;
      bool freshOne = false;
      std::deque<Worker> retiring = retireIdleLocked(freshOne);
      if (retiring.empty()) continue;
      lock.unlock();
      retiring.clear();  // killed and reaped outside the lock
      if (freshOne) startSpare();
      lock.lock();
    }
  }

  // The idle workers to end; `freshOne` is set when the warm one grew past
  // kWarmGrowth since it was ready and goes too, for a fresh one.
  std::deque<Worker> retireIdleLocked(bool& freshOne) {
    std::deque<Worker> out;
    freshOne = false;
    if (stopped || slotsTaken != 0 || spawning != 0 || idle.empty()) return out;
    if (setup.clock.monoNanos() - lastDocumentEnd < kIdleRetire.count()) return out;
    auto warm = idle.end();
    uint64_t warmBytes = 0;
    for (auto it = idle.begin(); it != idle.end(); ++it) {
      if (!it->ready) continue;
      const uint64_t bytes = it->process.residentBytes();
      if (warm == idle.end() || bytes < warmBytes) {
        warm = it;
        warmBytes = bytes;
      }
    }
    if (warm == idle.end()) warm = idle.begin();
    freshOne = warm->ready && warm->readyBytes > 0 &&
               warmBytes > warm->readyBytes + static_cast<uint64_t>(kWarmGrowth);
    if (idle.size() == 1 && !freshOne) return out;
    if (!freshOne) {
      Worker kept = std::move(*warm);
      idle.erase(warm);
      out.swap(idle);
      idle.push_back(std::move(kept));
      return out;
    }
    out.swap(idle);
    return out;
  }

  // Declared last: it runs until the members above are gone.
  std::jthread retirer{[this](std::stop_token st) { retireLoop(st); }};
};

records::scoreResp WorkerPool::Impl::score(const PDFJob& job) {
  Document doc(job, opts, setup, setup.clock.monoNanos());
  if (Ends ended = waitForSlot(doc)) return *ended;
  const SlotHold slot{*this};
  auto file = platform::sealedMemoryFile("pdf-document", "document", job.body);
  if (!file) return doc.unavailable(file.error());
  doc.file = std::move(*file);
  for (;;) {
    BusyWorker worker;
    if (Ends ended = readyWorker(doc, worker)) return *ended;
    if (Ends ended = runOnce(doc, worker)) return *ended;
  }
}

// Takes one of the slots, with room for its worker in the memory share; a
// document that finds neither free waits within its deadline.
Ends WorkerPool::Impl::waitForSlot(const Document& doc) {
  std::deque<Worker> ending;  // idle workers ended for room, after the lock
  std::unique_lock lock(mu);
  for (;;) {
    if (stopped) return doc.stopped();
    const int64_t now = setup.clock.monoNanos();
    // Every slot has been busy all the while this one waited: an extra
    // worker, within the bound, rather than a verdict the burst decided.
    const bool slotFree = slotsTaken < opts.size || (now - doc.arrived >= kAdmissionWait.count() &&
                                                     slotsTaken < opts.size + *opts.extraSlots);
    const bool room = slotFree && roomForDocumentLocked(ending);
    if (room) {
      ++slotsTaken;
      return std::nullopt;
    }
    if (!ending.empty()) {
      // Ended at once, outside the lock; then the room is looked at again.
      lock.unlock();
      ending.clear();
      lock.lock();
      continue;
    }
    if (now >= doc.deadline) {
      lock.unlock();
      // A slot was free but the share had no room: no worker for it.
      if (slotFree) return doc.unavailable(noRoomError());
      return doc.timedOut();
    }
    freed.wait_for(lock, kWatchInterval.chrono());
  }
}

// A worker ready for the document in `out`: an idle one that is still
// alive, or a started one once it is ready.
Ends WorkerPool::Impl::readyWorker(Document& doc, BusyWorker& out) {
  for (;;) {
    auto taken = takeWorker();
    if (!taken) return doc.noWorker(taken.error());
    startSpare();
    BusyWorker w = std::move(*taken);
    if (w->ready) {
      if (saysSomething(*w)) {
        w.end();
        continue;
      }
    } else {
      if (Ends ended = awaitStart(doc, w)) return ended;
      if (!w) continue;  // lost while it started: another one
    }
    if (isStopped()) {
      w.end();
      return doc.stopped();
    }
    if (setup.clock.monoNanos() >= doc.deadline) {
      w.release();
      return doc.noRunInTime();
    }
    out = std::move(w);
    return std::nullopt;
  }
}

// Waits for a worker that is still starting, within its start limit and
// the document's deadline. Leaves `w` empty when the worker was lost and
// another may be started.
Ends WorkerPool::Impl::awaitStart(Document& doc, BusyWorker& w) {
  const int64_t startEnd = w->startedMono + opts.startLimit.count();
  base::Result<bool> ready = waitReady(*w, std::min(startEnd, doc.deadline), setup.clock);
  if (ready && *ready) {
    w->ready = true;
    w->readyBytes = w->process.residentBytes();
    return std::nullopt;
  }
  if (ready && setup.clock.monoNanos() < startEnd) {
    // Still starting at the document's deadline: the next document gets it.
    w.release();
    return doc.noRunInTime();
  }
  w.end();
  if (isStopped()) return doc.stopped();
  // Whether it was started for this document or ahead of it, another one
  // is started while the deadline leaves time.
  if (doc.mayReplaceLostWorker()) return std::nullopt;
  return doc.noWorker(ready ? base::Error("the worker did not start in time") : ready.error());
}

// One run of the document in `w`.
Ends WorkerPool::Impl::runOnce(Document& doc, BusyWorker& w) {
  JobToSend job;
  if (Ends ended = prepareJob(doc, w, job)) return ended;
  doc.kept.runBegins();
  RunOutcome run = watch(doc, w, job);
  return judge(doc, w, job, run);
}

// The job for `w`: the policy and the reference data go along when the
// worker holds others, and the stages that earlier runs delivered whole.
Ends WorkerPool::Impl::prepareJob(const Document& doc, BusyWorker& w, JobToSend& out) {
  JobRequest req;
  req.remainingNanos = std::max<int64_t>(0, doc.deadline - setup.clock.monoNanos());
  req.sourceURL = doc.job.sourceURL;
  req.sourceFilename = doc.job.sourceFilename;
  req.jsScoringEnabled = doc.job.jsScoringEnabled;
  req.crashed = doc.crashed;
  {
    std::lock_guard lock(mu);
    req.textThreads = std::min(textThreadsFor(defaultPoolSize(), std::max<size_t>(slotsTaken, 1)),
                               textThreadsWithin(opts.memoryCap));
  }
  out.policy = setup.pol.get();
  if (w->policySent != out.policy) req.policyJSON = base::json::encode(*out.policy);
  out.fds = {doc.file.get()};
  // The reference data the document is scored against: the agent's
  // snapshot now, whose copy goes along when the worker holds another.
  out.snapshot = setup.refdata.snapshot();
  if (out.snapshot) {
    req.refdataVersion = static_cast<int64_t>(out.snapshot->version());
    if (w->refdataSent != out.snapshot) {
      auto f = refdataFile(out.snapshot);
      if (!f) {
        w.release();
        return doc.noWorker(f.error());
      }
      out.refdataCopy = *f;
      req.refdataFile = true;
      out.fds.push_back(out.refdataCopy->get());
    }
  }
  if (std::optional<std::string> results = doc.kept.replayFile()) {
    auto f = platform::sealedMemoryFile("pdf-stages", "stage results", *results);
    if (!f) {
      w.release();
      return doc.noWorker(f.error());
    }
    out.replay = std::move(*f);
    req.replayFile = true;
    out.fds.push_back(out.replay.get());
  }
  out.frame = encodeJob(req);
  return std::nullopt;
}

// Sends the job and follows the run to its end. A worker the pool ends
// (stopped, past the deadline and its grace or its signals' bound, past
// the memory bound) is ended here, and one that ended is reaped: after any
// outcome but the verdict `w` holds none.
RunOutcome WorkerPool::Impl::watch(Document& doc, BusyWorker& w, const JobToSend& job) {
  RunWatch run(opts.crashLines, doc.kept, doc.lastCrashedUnit(), doc.hard);
  Following f;
  // A worker that is gone already left what says why.
  if (platform::sendWithDescriptors(w->sock.get(), job.frame, job.fds)) {
    if (std::optional<RunEnd> end = follow(w, run, f)) {
      RunOutcome out;
      out.end = *end;
      if (*end == RunEnd::Verdict) {
        out.verdict = run.takeVerdict();
        out.leftover = run.leftover();
        return out;
      }
      if (*end == RunEnd::MemoryCap) out.unitKey = run.runningUnit();
      w.end();
      return out;
    }
  }
  const platform::ExitStatus status = w.reap();
  // The pipes' write ends closed with the process: what is left is there
  // to read at once.
  if (f.crashOpen) readCrashPipe(*w, run, f, setup.clock);
  relayOutput(*w);
  w.end();
  return run.died(status, f.killed);
}

// Follows a run until the worker gives its verdict or the pool must end
// it; none when the worker has ended (or the pool killed it: `f.killed`).
std::optional<RunEnd> WorkerPool::Impl::follow(BusyWorker& w, RunWatch& run, Following& f) {
  const base::Clock& clock = setup.clock;
  for (;;) {
    if (isStopped()) return RunEnd::Stopped;
    const int64_t now = clock.monoNanos();
    // Past the deadline and its grace during the extraction; once it has
    // ended, past the signals' own bound.
    const int64_t hard = run.hardEnd();
    if (now >= hard) return run.extractionEnded() ? RunEnd::SignalsHung : RunEnd::Timeout;
    const std::optional<int64_t>& reportDue = run.crashReportDue();
    if (reportDue && now >= *reportDue) {
      // The handler did not finish its report; the Crash frame says enough.
      w->process.kill();
      f.killed = true;
      return std::nullopt;
    }
    // The cap the worker was handed for its address space (workerMemoryCap
    // in limits.h), watched here where the build leaves that unlimited.
    if (!run.crashing() && w->process.residentBytes() > opts.memoryCap) return RunEnd::MemoryCap;

    int64_t waitNs = std::min(hard - now, kWatchInterval.count());
    if (reportDue) waitNs = std::min(waitNs, *reportDue - now);
    // The socket, and the crash pipe and the output while they are open.
    platform::Readable fds[3];
    size_t watched = 0;
    fds[watched++] = {w->sock.get()};
    if (f.crashOpen) fds[watched++] = {w->crash.get()};
    if (w->output) fds[watched++] = {w->output.get()};
    auto ready = platform::waitReadable({fds, watched}, millisRoundedUp(waitNs));
    if (!ready) return std::nullopt;
    if (*ready == 0) continue;
    for (size_t i = 1; i < watched; ++i) {
      if (!fds[i].ready) continue;
      if (fds[i].fd == w->crash.get()) {
        f.crashOpen = readCrashPipe(*w, run, f, setup.clock);
      } else {
        relayOutput(*w);
      }
    }
    if (!fds[0].ready) continue;
    platform::ReadResult got = platform::receiveWithDescriptors(w->sock.get(), f.chunk, f.files);
    if (!got.data()) return std::nullopt;  // the worker has ended
    switch (run.socketBytes({f.chunk.data(), got.bytes}, f.files, clock.monoNanos())) {
      case RunWatch::Said::More:
        break;
      case RunWatch::Said::Verdict:
        return RunEnd::Verdict;
      case RunWatch::Said::Broken:
        // Not our protocol any more: treat it as a crash.
        w->process.kill();
        f.killed = true;
        return std::nullopt;
    }
  }
}

// What the run's end means for the document.
Ends WorkerPool::Impl::judge(Document& doc, BusyWorker& w, const JobToSend& job, RunOutcome& run) {
  switch (run.end) {
    case RunEnd::Verdict:
      w->policySent = job.policy;
      w->refdataSent = job.snapshot;
      if (run.leftover || w->process.residentBytes() > opts.recycleRSS) {
        // Ended now, so the memory this document took goes back, and so
        // that nothing of it runs on beside the next document.
        w.end();
      } else {
        w.release();
      }
      return std::move(run.verdict);
    case RunEnd::Timeout:
      return doc.scoreKept(std::nullopt);
    case RunEnd::SignalsHung:
      // Its signals' lines may have been logged already: the document is
      // not scored a second time here.
      base::log::printf("[/score-pdf] PDF worker signals ran past %v for source=%q",
                        kSignalsHangBound, net::redactURL(doc.url()));
      return doc.timedOut();
    case RunEnd::Stopped:
      return doc.stopped();
    case RunEnd::MemoryCap:
      base::log::printf("[/score-pdf] PDF worker passed its memory limit of %d MiB for source=%q",
                        opts.memoryCap >> 20, net::redactURL(doc.url()));
      // Inside a unit, it is that unit's failure, as a refused allocation
      // is; outside every unit, the document's.
      if (!run.unitKey) return failureVerdict(doc.url(), "pdf_parse_error");
      run.crashValue = std::string(kMemoryCrashValue);
      run.stack.clear();
      break;
    case RunEnd::Died:
      break;
  }
  return afterCrash(doc, run);
}

// After a run that crashed: a crash in a unit is logged as the unit's own
// guard would have, with its crash line, and the rest of the document runs
// in a fresh worker that stores the unit's crash result; a crash outside
// every unit, or a second one of a unit, is the top-level panic.
Ends WorkerPool::Impl::afterCrash(Document& doc, const RunOutcome& run) {
  if (isStopped()) return doc.stopped();
  if (run.lostBeforeJob && doc.mayReplaceLostWorker()) return std::nullopt;
  // The agent's own line for the unit: the worker only named it.
  const std::string* line = run.unitKey ? opts.crashLines.ofKey(*run.unitKey) : nullptr;
  const bool again = line != nullptr && !doc.hasCrashed(*run.unitKey);
  if (!again || doc.crashed.size() >= kMaxCrashedUnits) {
    logWorkerText(
        base::format("[/score-pdf] TOP-LEVEL PANIC: %v\nstack:\n%s", run.crashValue, run.stack));
    return failureVerdict(doc.url(), "pdf_parse_panic");
  }
  logWorkerText(base::format(*line, run.crashValue, run.stack));
  doc.crashed.push_back({*run.unitKey, run.crashValue});
  // A run that would start past the deadline could only skip every stage:
  // what the runs delivered is scored now.
  if (setup.clock.monoNanos() >= doc.deadline) return doc.scoreKept(run.crashValue);
  return std::nullopt;
}

WorkerPool::WorkerPool(PoolOptions options, ScoringSetup setup)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(setup))) {}

WorkerPool::~WorkerPool() { stop(); }

records::scoreResp WorkerPool::score(const PDFJob& job) { return impl_->score(job); }

void WorkerPool::stop() {
  std::deque<Worker> idle;  // ended as it goes out of scope
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopped = true;
    idle.swap(impl_->idle);
    // Busy workers die now; the documents under way see them end.
    for (platform::ProcessId pid : impl_->busyPids) platform::killChild(pid);
    impl_->freed.notify_all();
  }
  idle.clear();
  impl_->spawner.request_stop();
  impl_->retirer.request_stop();
}

size_t WorkerPool::size() const { return impl_->opts.size; }

uint64_t WorkerPool::memoryShare() const { return impl_->opts.memoryShare; }

uint64_t WorkerPool::memoryCap() const { return impl_->opts.memoryCap; }

size_t WorkerPool::descriptorsNeeded() const {
  const PoolOptions& o = impl_->opts;
  return descriptorsFor(std::min(o.size + *o.extraSlots, documentsWithinShare(o)));
}

std::vector<platform::ProcessId> WorkerPool::workerPids() const {
  std::lock_guard lock(impl_->mu);
  std::vector<platform::ProcessId> out(impl_->busyPids.begin(), impl_->busyPids.end());
  for (const Worker& w : impl_->idle) out.push_back(w.pid());
  return out;
}

}  // namespace pdf::worker
