#include "pdf/worker/pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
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
#include "net/url_redaction.h"
#include "pdf/extract/ocr.h"
#include "pdf/parse/deadline.h"
#include "pdf/parse/pipeline.h"
#include "pdf/scoring.h"
#include "pdf/worker/kept_record.h"
#include "pdf/worker/protocol.h"
#include "pdf/worker/refdata_file.h"
#include "pdf/worker/signal_text.h"
#include "pdf/worker/worker_process.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"

extern char** environ;

namespace pdf::worker {

namespace {

constexpr int64_t kNanosPerMs = 1'000'000;
// How long the agent waits for a crashing worker's handler to write its
// stack before it ends the worker.
constexpr int64_t kCrashReportNanos = 2'000'000'000;

base::Error errnoError(std::string_view what, int e) {
  return base::Error(base::format("%s: %s", what, std::strerror(e)));
}

// One running worker, as the agent holds it.
struct Proc {
  pid_t pid = -1;
  int sock = -1;
  int crash = -1;  // read end of its crash pipe
  // It has sent its Ready frame (a spare started ahead may still be
  // loading its libraries); when it was started.
  bool ready = false;
  int64_t startedMono = 0;
  // The policy and the reference data it holds; newer ones are sent with
  // the next document.
  std::shared_ptr<const records::Policy> policySent;
  std::shared_ptr<const refdata::Snapshot> refdataSent;
};

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A descriptor closed with the object.
struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int f) : fd(f) {}
  ~OwnedFd() { closeFd(fd); }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
};

// Ends a worker the pool no longer counts: kills it, reaps it and closes
// its descriptors.
void killAndReap(Proc& p) {
  if (p.pid > 0) {
    ::kill(p.pid, SIGKILL);
    int status = 0;
    while (::waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeFd(p.sock);
  closeFd(p.crash);
  p.pid = -1;
}

// Moves `fd` to a number of 10 or more (so the child's dup2 to 3 and 4
// cannot clobber it), close-on-exec.
int highFd(int fd) {
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

// Waits until `endMono` for a new worker's Ready frame: true once it came,
// false when the time is up first, an error when the worker ended or spoke
// out of turn.
base::Result<bool> waitReady(const Proc& p, int64_t endMono) {
  const base::Clock& clock = pdfClock();
  std::string buf;
  for (;;) {
    const int64_t left = endMono - clock.monoNanos();
    if (left <= 0) return false;
    pollfd pf{p.sock, POLLIN, 0};
    const int rc = ::poll(&pf, 1, static_cast<int>(std::min<int64_t>(left / kNanosPerMs + 1, 50)));
    if (rc < 0 && errno != EINTR) return errnoError("poll", errno);
    if (rc <= 0) continue;
    char chunk[256];
    ssize_t n = ::read(p.sock, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::Error("the worker ended while it started");
    buf.append(chunk, static_cast<size_t>(n));
    auto f = takeFrame(buf);
    if (!f) return f.error();
    if (*f) {
      if ((*f)->type != FrameType::Ready || !buf.empty()) return base::Error("unexpected frame");
      return true;
    }
  }
}

base::Result<Proc> spawnWorker(const PoolOptions& opts) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    return errnoError("socketpair", errno);
  }
  int cp[2];
  if (::pipe2(cp, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(sv[0]);
    ::close(sv[1]);
    return errnoError("pipe", e);
  }
  int childSock = highFd(sv[1]);
  int childCrash = highFd(cp[1]);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, childSock, kWorkerSocketFd);
  posix_spawn_file_actions_adddup2(&fa, childCrash, kWorkerCrashFd);
  // Nothing else of the agent's (listeners, connections, files) goes along.
  posix_spawn_file_actions_addclosefrom_np(&fa, kWorkerCrashFd + 1);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Its own process group: a console's Ctrl-C reaches the agent, which
  // ends its workers itself.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> args = {opts.workerPath, std::to_string(::getpid()),
                                   std::to_string(opts.memoryCap)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, opts.workerPath.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(childSock);
  ::close(childCrash);
  if (rc != 0) {
    ::close(sv[0]);
    ::close(cp[0]);
    return errnoError(base::format("spawn %s", opts.workerPath), rc);
  }
  Proc p;
  p.pid = pid;
  p.sock = sv[0];
  p.crash = cp[0];
  p.startedMono = pdfClock().monoNanos();
  ::fcntl(p.crash, F_SETFL, O_NONBLOCK);
  return p;
}

// The resident size of a process in bytes; 0 when it cannot be read.
uint64_t residentBytes(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/statm", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(buf, "%llu %llu", &size, &resident) != 2) return 0;
  return static_cast<uint64_t>(resident) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// How one run of a document in a worker ended.
enum class End { Verdict, Timeout, MemoryCap, ClientGone, Stopped, Died };

struct Attempt {
  End end = End::Died;
  records::scoreResp verdict;
  // After End::Died: the crash value, the unit it happened in (none:
  // outside every unit) and the stack the handler wrote. After
  // End::MemoryCap: the unit that ran when the worker passed its bound.
  std::string crashValue;
  std::optional<std::string> unitKey;
  std::string stack;
  // The worker was killed from outside before it said a word of this job
  // (an idle worker ended while it was handed the document): nothing of the
  // document ran, so it goes to a fresh worker once, uncharged.
  bool lostBeforeJob = false;
};

// The crash format of a unit key ("<format>#<n>").
std::string formatOfKey(const std::string& key) {
  const size_t hash = key.rfind('#');
  return hash == std::string::npos ? key : key.substr(0, hash);
}

// The crash value of a unit whose worker passed its memory bound, as its
// guard reports a refused allocation.
constexpr std::string_view kMemoryCrashValue = "std::bad_alloc";

}  // namespace

size_t defaultPoolSize() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

struct WorkerPool::Impl {
  explicit Impl(PoolOptions o) : opts(std::move(o)) {
    if (opts.size == 0) opts.size = defaultPoolSize();
    if (opts.grace > kDeadlineGrace) opts.grace = kDeadlineGrace;
    if (opts.deadline <= base::Duration(0)) opts.deadline = kParseDeadline;
    spawner = std::jthread([this](std::stop_token st) { spawnLoop(st); });
  }

  PoolOptions opts;

  mutable std::mutex mu;
  std::condition_variable freed;  // a slot or an idle worker became free
  bool stopped = false;
  size_t slotsTaken = 0;     // documents under way
  std::deque<Proc> idle;     // started, waiting for a document
  std::set<pid_t> busyPids;  // workers with a document
  size_t spawning = 0;       // starts asked of the spawner, not yet back

  // The agent's reference data as the sealed file that goes to a worker
  // holding another snapshot, made once per snapshot.
  std::mutex refdataMu;
  std::shared_ptr<const refdata::Snapshot> refdataCopied;
  std::shared_ptr<OwnedFd> refdataCopy;

  base::Result<std::shared_ptr<OwnedFd>> refdataFile(
      const std::shared_ptr<const refdata::Snapshot>& snapshot) {
    std::lock_guard lock(refdataMu);
    if (refdataCopied != snapshot || !refdataCopy) {
      auto fd = sealedFile("pdf-refdata", "reference data", encodeSnapshot(*snapshot));
      if (!fd) return fd.error();
      refdataCopy = std::make_shared<OwnedFd>(*fd);
      refdataCopied = snapshot;
    }
    return refdataCopy;
  }

  // Workers are started on one long-lived thread: the parent-death signal
  // follows the thread that started a child, and request threads end.
  struct SpawnRequest {
    bool done = false;
    std::optional<base::Result<Proc>> result;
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
          r->result = base::Result<Proc>(base::Error("the PDF workers are stopped"));
          r->done = true;
        }
        spawnQueue.clear();
        spawnCv.notify_all();
        return;
      }
      SpawnRequest* r = spawnQueue.front();
      spawnQueue.pop_front();
      lock.unlock();
      base::Result<Proc> p = spawnWorker(opts);
      lock.lock();
      r->result = std::move(p);
      r->done = true;
      spawnCv.notify_all();
    }
  }

  base::Result<Proc> spawn() {
    SpawnRequest req;
    std::unique_lock lock(spawnMu);
    if (spawner.get_stop_token().stop_requested())
      return base::Error("the PDF workers are stopped");
    spawnQueue.push_back(&req);
    spawnCv.notify_all();
    spawnCv.wait(lock, [&] { return req.done; });
    return std::move(*req.result);
  }

  bool isStopped() const {
    std::lock_guard lock(mu);
    return stopped;
  }

  // Ends a worker that is not in `idle` and reaps it.
  void endWorker(Proc& p) {
    {
      std::lock_guard lock(mu);
      busyPids.erase(p.pid);
    }
    killAndReap(p);
  }

  // Reaps a worker whose socket has closed; its wait status.
  int reap(Proc& p) {
    {
      std::lock_guard lock(mu);
      busyPids.erase(p.pid);
    }
    int status = 0;
    while (::waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
    }
    p.pid = -1;
    return status;
  }

  // Puts a worker that finished its document back among the idle ones.
  void release(Proc& p) {
    std::lock_guard lock(mu);
    busyPids.erase(p.pid);
    if (stopped) {
      killAndReap(p);
    } else {
      idle.push_back(std::move(p));
      freed.notify_one();
    }
  }

  // Starts one worker ahead when no idle one is left and the pool has room,
  // so that the next document, or the rerun after a crash, does not spend
  // its deadline on a start. The spare loads its libraries on its own; the
  // document that takes it reads its Ready frame.
  void startSpare() {
    {
      std::lock_guard lock(mu);
      // Each document under way holds or is getting one worker.
      if (stopped || !idle.empty() || slotsTaken + spawning >= opts.size) return;
      ++spawning;
    }
    base::Result<Proc> p = spawn();
    std::lock_guard lock(mu);
    --spawning;
    if (!p) return;  // the document that needs a worker will say why
    if (stopped) {
      killAndReap(*p);
      return;
    }
    idle.push_back(std::move(*p));
    freed.notify_one();
  }

  // An idle worker, or else a new one, whose start goes through the spawner.
  // `fromIdle` says which.
  base::Result<Proc> takeWorker(bool& fromIdle) {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        // A started one before a spare that may still be starting.
        auto it = std::find_if(idle.begin(), idle.end(), [](const Proc& w) { return w.ready; });
        if (it == idle.end()) it = idle.begin();
        Proc p = std::move(*it);
        idle.erase(it);
        busyPids.insert(p.pid);
        fromIdle = true;
        return p;
      }
      ++spawning;
    }
    fromIdle = false;
    base::Result<Proc> p = spawn();
    std::lock_guard lock(mu);
    --spawning;
    if (p) busyPids.insert(p->pid);
    return p;
  }

  records::scoreResp score(const PDFJob& job);
  Attempt runAttempt(Proc& p, std::span<const int> fds, const JobRequest& req,
                     const std::optional<std::string>& skipUntil, int64_t hardMono,
                     const PDFJob& job, KeptRecord& kept);
};

Attempt WorkerPool::Impl::runAttempt(Proc& p, std::span<const int> fds, const JobRequest& req,
                                     const std::optional<std::string>& skipUntil, int64_t hardMono,
                                     const PDFJob& job, KeptRecord& kept) {
  const base::Clock& clock = pdfClock();
  Attempt out;
  // The lines of a run after a crash repeat those logged already, up to the
  // start of the unit that crashed.
  bool skipping = skipUntil.has_value();
  std::vector<std::string> openUnits;
  std::string buf, crashBuf;
  // One read buffer on the heap: this runs on a connection thread, whose
  // stack is small.
  constexpr size_t kReadChunk = 64 * 1024;
  std::unique_ptr<char[]> chunk(new char[kReadChunk]);
  bool crashOpen = true;
  std::optional<int> crashSignal;
  std::optional<std::string> crashUnit;
  std::optional<std::string> crashStack;
  std::optional<int64_t> crashKillAt;
  bool killed = false;
  bool heardFrom = false;

  auto endAs = [&](End e) {
    endWorker(p);
    out.end = e;
    return out;
  };
  auto readCrashPipe = [&] {
    for (;;) {
      ssize_t n = ::read(p.crash, chunk.get(), kReadChunk);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) crashOpen = false;
      if (n <= 0) break;
      crashBuf.append(chunk.get(), static_cast<size_t>(n));
    }
    for (;;) {
      auto f = takeFrame(crashBuf);
      if (!f || !*f) break;
      FrameReader r((*f)->payload);
      if ((*f)->type == FrameType::Crash) {
        int64_t sig = 0;
        std::string key;
        if (r.integer(sig) && r.text(key)) {
          crashSignal = static_cast<int>(sig);
          if (!key.empty()) crashUnit = key;
        }
        crashKillAt = std::min(clock.monoNanos() + kCrashReportNanos, hardMono);
      } else if ((*f)->type == FrameType::Stack) {
        std::string st;
        if (r.text(st)) crashStack = std::move(st);
      }
    }
  };

  if (!sendAll(p.sock, encodeJob(req), fds)) {
    // The worker is gone already; what it left says why.
  } else {
    for (;;) {
      if (isStopped()) return endAs(End::Stopped);
      const int64_t now = clock.monoNanos();
      if (now >= hardMono) return endAs(End::Timeout);
      if (job.clientGone && job.clientGone()) return endAs(End::ClientGone);
      if (crashKillAt && now >= *crashKillAt) {
        // The handler did not finish its report; the Crash frame says enough.
        ::kill(p.pid, SIGKILL);
        killed = true;
        break;
      }
      if (!crashSignal && residentBytes(p.pid) > opts.memoryCap) {
        if (!openUnits.empty()) out.unitKey = openUnits.back();
        return endAs(End::MemoryCap);
      }

      int64_t waitNs = std::min(hardMono - now, kWatchInterval.count());
      if (crashKillAt) waitNs = std::min(waitNs, *crashKillAt - now);
      pollfd fds[2] = {{p.sock, POLLIN, 0}, {p.crash, POLLIN, 0}};
      const int nfds = crashOpen ? 2 : 1;
      int rc =
          ::poll(fds, static_cast<nfds_t>(nfds),
                 static_cast<int>(std::max<int64_t>(1, (waitNs + kNanosPerMs - 1) / kNanosPerMs)));
      if (rc < 0 && errno != EINTR) break;
      if (rc <= 0) continue;
      if (nfds == 2 && fds[1].revents != 0) readCrashPipe();
      if (fds[0].revents == 0) continue;
      ssize_t n = ::read(p.sock, chunk.get(), kReadChunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the worker has ended
      buf.append(chunk.get(), static_cast<size_t>(n));
      heardFrom = true;
      for (;;) {
        auto f = takeFrame(buf);
        if (!f) {
          // Not our protocol any more: treat it as a crash.
          ::kill(p.pid, SIGKILL);
          killed = true;
          goto ended;
        }
        if (!*f) break;
        FrameReader r((*f)->payload);
        std::string text;
        switch ((*f)->type) {
          case FrameType::Log:
            // The worker's own log escaped the line already; its crash
            // lines keep their stack lines.
            if (r.text(text) && !skipping) base::log::print(base::TrustedText{text});
            break;
          case FrameType::UnitStart:
            if (r.text(text)) {
              if (skipping && text == *skipUntil) skipping = false;
              openUnits.push_back(std::move(text));
            }
            break;
          case FrameType::UnitEnd:
            if (r.text(text)) {
              auto it = std::find(openUnits.rbegin(), openUnits.rend(), text);
              if (it != openUnits.rend()) openUnits.erase(std::next(it).base());
            }
            break;
          case FrameType::StageStart:
            if (r.text(text)) kept.stageStarted(std::move(text));
            break;
          case FrameType::StageData:
            if (r.text(text)) kept.stageData(text);
            break;
          case FrameType::StageEnd: {
            int64_t whole = 0;
            if (r.text(text) && r.integer(whole)) kept.stageEnded(text, whole == 1);
            break;
          }
          case FrameType::Verdict: {
            auto v = decodeVerdict((*f)->payload);
            if (!v) {
              ::kill(p.pid, SIGKILL);
              killed = true;
              goto ended;
            }
            out.end = End::Verdict;
            out.verdict = std::move(*v);
            return out;
          }
          default:
            break;
        }
      }
    }
  }
ended:
  const int status = reap(p);
  // The pipe's write end closed with the process: read what is left.
  ::fcntl(p.crash, F_SETFL, 0);
  while (crashOpen) readCrashPipe();
  closeFd(p.sock);
  closeFd(p.crash);

  if (WIFEXITED(status) && WEXITSTATUS(status) == kExitMemoryCap) {
    out.end = End::MemoryCap;
    return out;
  }
  out.end = End::Died;
  if (crashSignal) {
    out.crashValue = signalCrashValue(*crashSignal);
  } else if (WIFSIGNALED(status)) {
    out.crashValue = signalCrashValue(WTERMSIG(status));
  } else if (killed) {
    out.crashValue = "PDF worker protocol error";
  } else {
    out.crashValue = base::format("PDF worker exit status %d", WEXITSTATUS(status));
  }
  if (crashSignal) {
    out.unitKey = crashUnit;  // the crashing thread's own unit, or none
  } else if (!openUnits.empty()) {
    out.unitKey = openUnits.back();
  }
  out.stack = crashStack.value_or("");
  out.lostBeforeJob =
      !heardFrom && !killed && !crashSignal && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return out;
}

records::scoreResp WorkerPool::Impl::score(const PDFJob& job) {
  const base::Clock& clock = pdfClock();
  const int64_t start = clock.monoNanos();
  // Everything counts against the deadline: the wait for a slot, the start
  // of a worker and every run of the document.
  const int64_t deadline = start + opts.deadline.count();
  const int64_t hard = deadline + opts.grace.count();
  const std::string& url = job.sourceURL;
  auto timedOut = [&] {
    base::log::printf("[/score-pdf] parse timeout for source=%q after %v", net::redactURL(url),
                      opts.deadline);
    return failureVerdict(url, "pdf_parse_timeout");
  };
  auto gone = [&] {
    base::log::printf("[/score-pdf] client went away; analysis stopped for source=%q",
                      net::redactURL(url));
    return failureVerdict(url, "pdf_parse_timeout");
  };
  auto logUnavailable = [&](const base::Error& e) {
    base::log::printf("[/score-pdf] PDF worker unavailable: %v", e);
  };
  auto unavailable = [&](const base::Error& e) {
    logUnavailable(e);
    return failureVerdict(url, "pdf_parse_error");
  };

  // A slot.
  {
    std::unique_lock lock(mu);
    for (;;) {
      if (stopped) return failureVerdict(url, "pdf_parse_timeout");
      if (slotsTaken < opts.size) break;
      if (clock.monoNanos() >= deadline) {
        lock.unlock();
        return timedOut();
      }
      freed.wait_for(lock, kWatchInterval.chrono());
      if (job.clientGone && job.clientGone()) {
        lock.unlock();
        return gone();
      }
    }
    ++slotsTaken;
  }
  struct SlotRelease {
    Impl* impl;
    ~SlotRelease() {
      std::lock_guard lock(impl->mu);
      --impl->slotsTaken;
      impl->freed.notify_one();
    }
  } slotRelease{this};

  auto docFile = sealedFile("pdf-document", "document", job.body);
  if (!docFile) return unavailable(docFile.error());
  const OwnedFd doc(*docFile);

  // What the stages of the document's runs delivered. When no run gives
  // the verdict and no time is left for another, it is scored as a result
  // that came after the deadline: the stages that ended, the one that was
  // running with its error (`crashValue`: it crashed; none: the worker was
  // ended at the deadline plus its grace).
  KeptRecord kept;
  auto scoreKept = [&](const std::optional<std::string>& crashValue) {
    ParsedPDF rec = kept.record(crashValue);
    if (!usableRecord(rec)) return timedOut();
    // The worker ended before its gate: the line that a late result logs.
    if (!kept.reachedOCRStage()) logOCRGate(rec, deadlineExceeded(), isImageOnlyContent(rec));
    return scoreRecord(rec, url, job.sourceFilename, job.jsScoringEnabled);
  };
  // The crash value of the last run, once a run has crashed: a run after it
  // that cannot start or begin in time leaves what the runs delivered.
  std::optional<std::string> lastCrash;
  auto noRunInTime = [&] { return lastCrash ? scoreKept(lastCrash) : timedOut(); };
  auto noWorker = [&](const base::Error& e) {
    if (!lastCrash) return unavailable(e);
    logUnavailable(e);
    return scoreKept(lastCrash);
  };

  std::optional<Proc> proc;
  std::vector<CrashedUnit> crashed;
  std::optional<std::string> skipUntil;
  // A worker that died before it heard of the document (killed while it
  // waited or started, say) is replaced once, uncharged.
  bool lostWorkerRetried = false;
  for (;;) {
    if (!proc) {
      bool fromIdle = false;
      auto p = takeWorker(fromIdle);
      if (!p) return noWorker(p.error());
      startSpare();
      if (p->ready) {
        // An idle worker says nothing: one whose socket reads is gone.
        pollfd pf{p->sock, POLLIN, 0};
        if (::poll(&pf, 1, 0) != 0) {
          endWorker(*p);
          continue;
        }
      } else {
        const int64_t startEnd = p->startedMono + kWorkerStartLimit.count();
        base::Result<bool> ready = waitReady(*p, std::min(startEnd, deadline));
        if (ready && !*ready && clock.monoNanos() < startEnd) {
          // Still starting at the document's deadline: the next document
          // gets it.
          release(*p);
          return noRunInTime();
        }
        if (!ready || !*ready) {
          endWorker(*p);
          if (isStopped()) return failureVerdict(url, "pdf_parse_timeout");
          // Whether it was started for this document or ahead of it,
          // another one is started, once, within the deadline.
          if (!lostWorkerRetried) {
            lostWorkerRetried = true;
            continue;
          }
          return noWorker(ready ? base::Error("the worker did not start in time") : ready.error());
        }
        p->ready = true;
      }
      if (isStopped()) {
        endWorker(*p);
        return failureVerdict(url, "pdf_parse_timeout");
      }
      proc = std::move(*p);
      if (clock.monoNanos() >= deadline) {
        release(*proc);
        return noRunInTime();
      }
    }

    JobRequest req;
    req.remainingNanos = std::max<int64_t>(0, deadline - clock.monoNanos());
    req.sourceURL = job.sourceURL;
    req.sourceFilename = job.sourceFilename;
    req.jsScoringEnabled = job.jsScoringEnabled;
    req.crashed = crashed;
    std::shared_ptr<const records::Policy> policy = records::pol().get();
    if (proc->policySent != policy) req.policyJSON = base::json::encode(*policy);
    std::vector<int> fds = {doc.fd};
    // The reference data the document is scored against: the agent's
    // snapshot now, whose copy goes along when the worker holds another.
    std::shared_ptr<const refdata::Snapshot> snapshot = refdata::currentSnapshot();
    std::shared_ptr<OwnedFd> refdataCopy;
    if (snapshot) {
      req.refdataVersion = static_cast<int64_t>(snapshot->version());
      if (proc->refdataSent != snapshot) {
        auto f = refdataFile(snapshot);
        if (!f) {
          release(*proc);
          return noWorker(f.error());
        }
        refdataCopy = *f;
        req.refdataFile = true;
        fds.push_back(refdataCopy->fd);
      }
    }
    // What earlier runs delivered whole is not run again.
    std::optional<OwnedFd> replay;
    if (std::optional<std::string> results = kept.replayFile()) {
      auto f = sealedFile("pdf-stages", "stage results", *results);
      if (!f) {
        release(*proc);
        return noWorker(f.error());
      }
      replay.emplace(*f);
      req.replayFile = true;
      fds.push_back(replay->fd);
    }

    kept.runBegins();
    Attempt a = runAttempt(*proc, fds, req, skipUntil, hard, job, kept);
    switch (a.end) {
      case End::Verdict:
        proc->policySent = policy;
        proc->refdataSent = snapshot;
        if (residentBytes(proc->pid) > opts.recycleRSS) {
          // Ended now, so the memory this document took goes back.
          endWorker(*proc);
        } else {
          release(*proc);
        }
        return a.verdict;
      case End::Timeout:
        return scoreKept(std::nullopt);
      case End::ClientGone:
        return gone();
      case End::Stopped:
        return failureVerdict(url, "pdf_parse_timeout");
      case End::MemoryCap:
        base::log::printf("[/score-pdf] PDF worker passed its memory limit of %d MiB for source=%q",
                          opts.memoryCap >> 20, net::redactURL(url));
        // Inside a unit, it is that unit's failure, as a refused allocation
        // is; outside every unit, the document's.
        if (!a.unitKey) return failureVerdict(url, "pdf_parse_error");
        a.crashValue = std::string(kMemoryCrashValue);
        a.stack.clear();
        break;
      case End::Died:
        break;
    }
    proc.reset();
    if (isStopped()) return failureVerdict(url, "pdf_parse_timeout");
    if (a.lostBeforeJob && !lostWorkerRetried) {
      lostWorkerRetried = true;
      continue;
    }
    const bool again =
        a.unitKey && std::none_of(crashed.begin(), crashed.end(),
                                  [&](const CrashedUnit& c) { return c.key == *a.unitKey; });
    if (!again || crashed.size() >= 64) {
      base::log::printf("[/score-pdf] TOP-LEVEL PANIC: %v\nstack:\n%s", a.crashValue,
                        base::TrustedText{a.stack});
      return failureVerdict(url, "pdf_parse_panic");
    }
    // As the unit's own guard would have: its crash line, then the rest of
    // the document in a fresh worker that stores the unit's crash result.
    base::log::printf(formatOfKey(*a.unitKey), a.crashValue, base::TrustedText{a.stack});
    crashed.push_back({*a.unitKey, a.crashValue});
    skipUntil = *a.unitKey;
    lastCrash = a.crashValue;
    // A run that would start past the deadline could only skip every stage:
    // what the runs delivered is scored now.
    if (clock.monoNanos() >= deadline) return scoreKept(a.crashValue);
  }
}

WorkerPool::WorkerPool(PoolOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

WorkerPool::~WorkerPool() { stop(); }

records::scoreResp WorkerPool::score(const PDFJob& job) { return impl_->score(job); }

void WorkerPool::stop() {
  std::deque<Proc> idle;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopped = true;
    idle.swap(impl_->idle);
    // Busy workers die now; the documents under way see them end.
    for (pid_t pid : impl_->busyPids) ::kill(pid, SIGKILL);
    impl_->freed.notify_all();
  }
  for (Proc& p : idle) killAndReap(p);
  impl_->spawner.request_stop();
}

size_t WorkerPool::size() const { return impl_->opts.size; }

std::vector<pid_t> WorkerPool::workerPids() const {
  std::lock_guard lock(impl_->mu);
  std::vector<pid_t> out(impl_->busyPids.begin(), impl_->busyPids.end());
  for (const Proc& p : impl_->idle) out.push_back(p.pid);
  return out;
}

}  // namespace pdf::worker
