#include "net/http/io_threads.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/time.h"

namespace net {

namespace {

// A thread running the reactor with nothing to run looks this often whether
// it is one too many.
constexpr std::chrono::seconds kRecheck{1};
// Looks in a row with no reactor unattended before the watch sleeps.
constexpr int kQuietLooks = 40;
// While the threads that end serves take the looks, the watch's own thread
// wakes this many periods apart, to look itself once they stop.
constexpr int kPeriodsWhileOthersLook = 10;

// Looks in a row that find a reactor's threads all serving since the look
// before and give it one more thread to run it, before a look hands each
// waiting request a thread of its own.
constexpr int kRunnersBeforeHandOver = 2;

// Handlers a look runs of one reactor at most, so that a flood of work on
// one does not hold the others' looks back.
constexpr int kHandlersPerLook = 1024;

}  // namespace

void IoThreads::Worker::wake() {
  base::MutexLock lock(wakeMu);
  woken = true;
  wakeCv.notify_one();
}

bool IoThreads::Worker::waitWoken(std::chrono::milliseconds limit) {
  base::MutexLock lock(wakeMu);
  // The predicate runs with the lock held again, which the analysis cannot
  // see through the wait.
  if (!wakeCv.wait_for(lock.native(), limit, [&]() NO_THREAD_SAFETY_ANALYSIS { return woken; })) {
    return false;
  }
  woken = false;
  return true;
}

base::Result<void> IoThreads::start() {
  auto maker = base::SizedThread::start(stackBytes_, [this](std::stop_token) { makeThreads(); });
  if (!maker.ok()) return maker.error();
  maker_ = std::move(*maker);
  {
    base::MutexLock lock(mu_);
    ++free_;  // before the thread can begin a serve
  }
  auto r = startWorker(Role::First);
  if (!r.ok()) {
    base::MutexLock lock(mu_);
    --free_;
    return r;
  }
  // The reserve.
  std::vector<Worker*> wake;
  size_t more = 0;
  {
    base::MutexLock lock(mu_);
    more = placeHandedLocked(wake, Placer::Thread);
  }
  wakeAndStart(wake, more);
  return base::success();
}

// Without mu_. A thread started for a handed request (counted in
// starting_) takes one, or becomes the reserve when none is parked, or runs
// the reactor; a runner (counted in runnersComing_) runs it; the first runs
// it at once (the caller counts it free).
base::Result<void> IoThreads::startWorker(Role role) {
  // Made before the lock is taken: new memory can wait for the process's
  // mappings, which the threads being made change, and the lock would be
  // held meanwhile.
  std::list<Worker> made(1);
  const WorkerPos self = made.begin();
  {
    base::MutexLock lock(mu_);
    if (joining_) {
      notStartedLocked(role);
      return base::Error("http: the reactor's threads are being joined");
    }
    ++creating_;
    threads_.splice(threads_.end(), made);
  }
  auto thread = base::SizedThread::start(stackBytes_,
                                         [this, self, role](std::stop_token) { run(self, role); });
  base::MutexLock lock(mu_);
  if (thread.ok()) {
    self->thread = std::move(*thread);
    self->stored = true;
    failing_ = false;
  } else {
    threads_.erase(self);
    notStartedLocked(role);
    if (!failing_)
      base::log::printf("[server] no thread free to serve a request: %v", thread.error());
    failing_ = true;
  }
  if (--creating_ == 0) made_.notify_all();
  if (!thread.ok()) return thread.error();
  return base::success();
}

void IoThreads::notStartedLocked(Role role) {
  if (role == Role::Handed) --starting_;
  if (role == Role::Runner) runnersComing_.fetch_sub(1);
}

void IoThreads::wakeAndStart(const std::vector<Worker*>& wake, size_t start) {
  for (Worker* w : wake) w->wake();
  if (start == 0) return;
  {
    base::MutexLock lock(mu_);
    toMake_ += start;
  }
  makeCv_.notify_one();
}

// The maker's thread: makes the threads asked for, one after the other, so
// that no thread given a request makes one before it serves (making one
// can take tens of milliseconds while a thousand are made, each changing
// the process's mappings, and a fresh request would wait for two).
void IoThreads::makeThreads() {
  base::nameThisThread("pelagrin-maker");
  for (;;) {
    Role role = Role::Handed;
    {
      base::MutexLock lock(mu_);
      while (toMake_ == 0 && runnersToMake_ == 0 && !joining_) makeCv_.wait(lock.native());
      if (joining_) {
        starting_ -= toMake_;
        toMake_ = 0;
        runnersComing_.fetch_sub(runnersToMake_);
        runnersToMake_ = 0;
        return;
      }
      // A runner first: its reactor has no thread free.
      role = runnersToMake_ > 0 ? Role::Runner : Role::Handed;
      if (role == Role::Runner) {
        --runnersToMake_;
      } else {
        --toMake_;
      }
    }
    (void)startWorker(role);
  }
}

void IoThreads::run(WorkerPos self, Role role) {
  base::nameThisThread(kThreadName);
  tRunning = this;
  std::function<void()> work;
  if (role == Role::Runner) {
    beginRunning();
  } else if (role == Role::Handed) {
    std::vector<Worker*> wake;
    size_t more = 0;
    bool reserve = false;
    {
      base::MutexLock lock(mu_);
      --starting_;
      if (joining_) return;
      if (!handed_.empty()) {
        // The newest first: the others have waited through a look already.
        work = std::move(handed_.back());
        handed_.pop_back();
      } else if (parked_.empty()) {
        parkLocked(*self);
        reserve = true;
      } else {
        ++free_;
      }
      // The next threads are asked for as this one begins: a look never
      // waits for threads to be made, and each made one asks for the next.
      more = placeHandedLocked(wake, Placer::Thread);
    }
    wakeAndStart(wake, more);
    if (reserve && !waitParked(self, work)) return;
  }
  for (;;) {
    if (work) {
      // Handed over: this thread has served since it was given the request.
      work();
      work = nullptr;
      endServe();
    }
    if (handedCount_.load(std::memory_order_relaxed) > 0 && takeHanded(work)) {
      beginServe();
      work();
      work = nullptr;
      endServe();
    }
    try {
      io_.run_one_for(kRecheck);
    } catch (const std::exception& e) {
      base::log::printf("[server] reactor fault: %s", e.what());
      continue;
    }
    if (io_.stopped()) return;
    // Another thread runs the reactor too (this one's serve has ended, or
    // it has had nothing to run for a while): this one parks.
    size_t n = free_.load();
    if (n <= 1 || !free_.compare_exchange_strong(n, n - 1)) continue;
    if (!park(self, work)) return;
  }
}

bool IoThreads::takeHanded(std::function<void()>& work) {
  base::MutexLock lock(mu_);
  // A thread on its way to each is started already.
  if (handed_.size() <= starting_) return false;
  work = std::move(handed_.back());
  handed_.pop_back();
  handedCount_.store(handed_.size(), std::memory_order_relaxed);
  return true;
}

void IoThreads::parkLocked(Worker& w) {
  w.parked = true;
  w.parkPos = parked_.insert(parked_.end(), &w);
  parkedCount_.store(parked_.size(), std::memory_order_relaxed);
}

bool IoThreads::park(WorkerPos self, std::function<void()>& work) {
  {
    base::MutexLock lock(mu_);
    if (joining_) return false;
    parkLocked(*self);
  }
  return waitParked(self, work);
}

bool IoThreads::waitParked(WorkerPos self, std::function<void()>& work) {
  Worker& w = *self;
  for (;;) {
    if (w.waitWoken(keepParked_)) {
      if (w.runs) {
        // Its reactor's threads all serve: this one runs it beside them.
        // No reserve is asked for in its place: the thread whose serve
        // ends first parks as one.
        w.runs = false;
        beginRunning();
        return true;
      }
      if (!w.work) return false;  // joined
      work = std::move(w.work);
      w.work = nullptr;
      // Requests left with no thread, or the reserve was this one: the
      // next thread is asked for as this one begins.
      if (handedCount_.load(std::memory_order_relaxed) > 0 ||
          parkedCount_.load(std::memory_order_relaxed) == 0) {
        std::vector<Worker*> wake;
        size_t more = 0;
        {
          base::MutexLock lock(mu_);
          more = placeHandedLocked(wake, Placer::Thread);
        }
        wakeAndStart(wake, more);
      }
      return true;
    }
    base::MutexLock lock(mu_);
    // Chosen meanwhile: its wake comes at once. The reserve, and a thread
    // whose handle is not stored yet, stay.
    if (!w.parked || parked_.size() <= 1 || !w.stored) continue;
    parked_.erase(w.parkPos);
    parkedCount_.store(parked_.size(), std::memory_order_relaxed);
    w.parked = false;
    // Joined by a later look, or by join.
    ended_.push_back(std::move(w.thread));
    threads_.erase(self);
    return false;
  }
}

void IoThreads::beginRunning() {
  ++free_;
  runnersBegun_.fetch_add(1);
  runnersComing_.fetch_sub(1);
}

void IoThreads::beginServe() {
  if (free_.fetch_sub(1) == 1) {
    unattendedTimes_.fetch_add(1, std::memory_order_relaxed);
    watch_.noticeUnattended();
  }
}

void IoThreads::endServe() {
  ++free_;
  watch_.lookIfDue();
}

// Only the look's own thread, in its run of the reactor: no lock, so that
// the run never waits for a thread that is making another.
void IoThreads::handOver(std::function<void()> work, int64_t waitBegan) {
  incoming_.push_back(Incoming{waitBegan, std::move(work)});
}

size_t IoThreads::placeHandedLocked(std::vector<Worker*>& wake, Placer placer) {
  // Parked threads first, the newest request to the one parked last.
  while (!handed_.empty() && !parked_.empty()) {
    Worker* w = parked_.back();
    parked_.pop_back();
    w->parked = false;
    w->work = std::move(handed_.back());
    handed_.pop_back();
    wake.push_back(w);
  }
  handedCount_.store(handed_.size(), std::memory_order_relaxed);
  parkedCount_.store(parked_.size(), std::memory_order_relaxed);
  if (joining_) return 0;
  // Then new threads for the requests left with none on its way, or one
  // for the reserve when it is gone. A thread about to serve asks for two,
  // so that the asking keeps ahead of the maker; a look asks for one only
  // when no thread it woke and no thread being made will.
  size_t want = handed_.size() > starting_ ? handed_.size() - starting_ : 0;
  if (want == 0 && parked_.empty() && starting_ == 0) want = 1;
  if (placer == Placer::Look && (!wake.empty() || starting_ > 0)) want = 0;
  want = std::min<size_t>(want, placer == Placer::Look ? 1 : 2);
  starting_ += want;
  return want;
}

void IoThreads::lookAfter(LastLook& last) {
  std::vector<base::SizedThread> ended;  // joined as this returns
  // Read in the reverse order of a runner's start (beginRunning), so that a
  // runner seen begun is seen free too.
  const bool runnerComing = runnersComing_.load() > 0;
  const uint64_t runners = runnersBegun_.load();
  const uint64_t times = unattendedTimes_.load();
  const bool unattendedNow = unattended();
  // Every thread has served since the look before: no serve has begun
  // meanwhile but, at most, the first of each runner it was given.
  const bool stuck =
      unattendedNow && last.unattended && times - last.times <= runners - last.runners;
  last.unattended = unattendedNow;
  last.times = times;
  last.runners = runners;
  // A runner asked for and not yet begun is waited for: on a busy machine
  // it may wait for a core, and another would wait beside it.
  if (!stuck) {
    last.stalls = 0;
  } else if (!runnerComing) {
    ++last.stalls;
  }
  const bool giveRunner = stuck && !runnerComing && last.stalls <= kRunnersBeforeHandOver;
  const bool handOverAll = stuck && !runnerComing && last.stalls > kRunnersBeforeHandOver;
  // The reactor's ready work, here: each request it serves is handed over.
  // A thread of this reactor that takes the look leaves it to itself.
  if (handOverAll && tRunning != this && tLooking == nullptr) {
    tLooking = this;
    for (int i = 0; i < kHandlersPerLook; ++i) {
      try {
        if (io_.poll_one() == 0) break;
      } catch (const std::exception& e) {
        base::log::printf("[server] reactor fault: %s", e.what());
      }
    }
    tLooking = nullptr;
  }
  // The newest last, where threads take them from. A look finds the
  // reactor's ready work in an order of its own, not the order it came in;
  // what tells a fresh request from a burst that came before it is when
  // its wait began (a connection just made, or just answered).
  std::stable_sort(incoming_.begin(), incoming_.end(),
                   [](const Incoming& a, const Incoming& b) { return a.waitBegan < b.waitBegan; });
  std::vector<Worker*> wake;
  size_t more = 0;
  bool makeRunner = false;
  {
    base::MutexLock lock(mu_);
    ended.swap(ended_);
    for (auto& in : incoming_) handed_.push_back(std::move(in.work));
    incoming_.clear();
    more = placeHandedLocked(wake, Placer::Look);
    if (giveRunner) makeRunner = addRunnerLocked(wake);
  }
  if (makeRunner) makeCv_.notify_one();
  wakeAndStart(wake, more);
}

bool IoThreads::addRunnerLocked(std::vector<Worker*>& wake) {
  if (joining_) return false;
  runnersComing_.fetch_add(1);
  if (!parked_.empty()) {
    Worker* w = parked_.back();
    parked_.pop_back();
    parkedCount_.store(parked_.size(), std::memory_order_relaxed);
    w->parked = false;
    w->runs = true;
    wake.push_back(w);
    return false;
  }
  ++runnersToMake_;
  return true;
}

void IoThreads::join() {
  std::list<Worker> threads;
  std::vector<base::SizedThread> ended;
  std::vector<Worker*> wake;
  {
    base::MutexLock lock(mu_);
    joining_ = true;
  }
  makeCv_.notify_all();
  maker_.join();
  {
    base::MutexLock lock(mu_);
    for (Worker* w : parked_) {
      w->parked = false;
      wake.push_back(w);  // with no work: it ends
    }
    parked_.clear();
    parkedCount_.store(0, std::memory_order_relaxed);
    // A thread being made is stored before the list goes.
    while (creating_ != 0) made_.wait(lock.native());
    threads.swap(threads_);
    ended.swap(ended_);
  }
  for (Worker* w : wake) w->wake();
  threads.clear();
  ended.clear();
}

base::Result<void> IoWatch::start() {
  try {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  } catch (const std::system_error& e) {
    return base::errorf("http: starting the reactors' watch: %s", e.what());
  }
  return base::success();
}

void IoWatch::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

bool IoWatch::anyUnattended() const {
  for (const IoThreads* p : pools_) {
    if (p->unattended()) return true;
  }
  return false;
}

void IoWatch::noticeUnattended() {
  if (!asleep_.load()) return;
  base::MutexLock lock(mu_);
  woken_ = true;
  cv_.notify_one();
}

void IoWatch::lookIfDue() {
  const int64_t now = clock_.monoNanos();
  if (now < nextLook_.load(std::memory_order_relaxed)) return;
  if (!lookMu_.try_lock()) return;
  if (now >= nextLook_.load(std::memory_order_relaxed)) lookLocked(now);
  lookMu_.unlock();
}

void IoWatch::lookLocked(int64_t now) {
  bool any = false;
  for (size_t i = 0; i < pools_.size(); ++i) {
    pools_[i]->lookAfter(lastLooks_[i]);
    any = any || pools_[i]->unattended();
  }
  quietLooks_ = any ? 0 : quietLooks_ + 1;
  nextLook_.store(now + std::chrono::nanoseconds(period_).count(), std::memory_order_relaxed);
}

void IoWatch::run(std::stop_token stop) {
  base::nameThisThread("pelagrin-watch");
  while (!stop.stop_requested()) {
    bool looked = false;
    bool quiet = false;
    {
      base::MutexLock look(lookMu_);
      const int64_t now = clock_.monoNanos();
      if (now >= nextLook_.load(std::memory_order_relaxed)) {
        lookLocked(now);
        looked = true;
      }
      quiet = quietLooks_ >= kQuietLooks;
    }
    if (!quiet) {
      clock_.sleepFor(base::Duration(looked ? period_ : period_ * kPeriodsWhileOthersLook), stop);
      continue;
    }
    base::MutexLock lock(mu_);
    // Asleep until a reactor has no thread free. A serve that began before
    // asleep_ was set is seen here; one after it sees asleep_. The
    // predicate runs with the lock held again, which the analysis cannot
    // see through the wait.
    asleep_.store(true);
    if (!anyUnattended()) {
      cv_.wait(lock.native(), stop, [&]() NO_THREAD_SAFETY_ANALYSIS { return woken_; });
    }
    woken_ = false;
    asleep_.store(false);
    lock.unlock();
    base::MutexLock look(lookMu_);
    quietLooks_ = 0;
  }
}

}  // namespace net
