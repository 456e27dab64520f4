#include "net/http/io_threads.h"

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

// Handlers a look runs of one reactor at most, so that a flood of work on
// one does not hold the others' looks back.
constexpr int kHandlersPerLook = 1024;

}  // namespace

base::Result<void> IoThreads::start() {
  std::lock_guard lock(mu_);
  auto r = addLocked(/*forHanded=*/false);
  if (r.ok()) ++free_;
  return r;
}

// Under mu_. A thread started `forHanded` takes a handed request, or runs
// the reactor when none is left; one started otherwise runs it at once
// (the caller counts it free).
base::Result<void> IoThreads::addLocked(bool forHanded) {
  auto self = threads_.emplace(threads_.end());
  auto thread = base::SizedThread::start(
      stackBytes_, [this, self, forHanded](std::stop_token) { run(self, forHanded); });
  if (!thread.ok()) {
    threads_.erase(self);
    return thread.error();
  }
  *self = std::move(*thread);
  if (forHanded) ++starting_;
  return base::success();
}

void IoThreads::run(std::list<base::SizedThread>::iterator self, bool forHanded) {
  base::nameThisThread(kThreadName);
  std::function<void()> work;
  {
    std::lock_guard lock(mu_);  // until start has stored this thread
    if (forHanded) {
      --starting_;
      if (handed_.size() > woken_) {
        // The newest first: the others have waited through a look already.
        work = std::move(handed_.back());
        handed_.pop_back();
        handedCount_.store(handed_.size(), std::memory_order_relaxed);
        // The next thread is started before this one serves: a look never
        // waits for threads to be made, and each made one makes the next.
        placeHandedLocked();
      } else {
        ++free_;
      }
    }
  }
  tRunning = this;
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
  std::lock_guard lock(mu_);
  // A woken parked thread is on its way to the first ones.
  if (handed_.size() <= woken_) return false;
  work = std::move(handed_.back());
  handed_.pop_back();
  handedCount_.store(handed_.size(), std::memory_order_relaxed);
  return true;
}

bool IoThreads::park(std::list<base::SizedThread>::iterator self, std::function<void()>& work) {
  std::unique_lock lock(mu_);
  if (joining_) return false;
  ++parked_;
  const bool woken = wake_.wait_for(lock, keepParked_, [&] { return woken_ > 0 || joining_; });
  --parked_;
  if (joining_) return false;
  if (woken) {
    --woken_;
    if (!handed_.empty()) {
      work = std::move(handed_.front());
      handed_.pop_front();
      handedCount_.store(handed_.size(), std::memory_order_relaxed);
    } else {
      ++free_;  // taken meanwhile by a free thread: this one runs the reactor
    }
    return true;
  }
  // Joined by a later look, or by join.
  ended_.push_back(std::move(*self));
  threads_.erase(self);
  return false;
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
void IoThreads::handOver(std::function<void()> work) { incoming_.push_back(std::move(work)); }

void IoThreads::placeHandedLocked() {
  // Parked threads first, then a new one (which starts the next).
  while (handed_.size() > woken_ && parked_ > woken_) {
    ++woken_;
    wake_.notify_one();
  }
  if (handed_.size() <= woken_ + starting_ || joining_) return;
  auto r = addLocked(/*forHanded=*/true);
  if (!r.ok()) {
    if (!failing_) base::log::printf("[server] no thread free to serve a request: %v", r.error());
    failing_ = true;
    return;
  }
  failing_ = false;
}

void IoThreads::lookAfter() {
  std::vector<base::SizedThread> ended;  // joined as this returns
  const bool unattendedNow = unattended();
  const uint64_t times = unattendedTimes_.load(std::memory_order_relaxed);
  const bool stuck = unattendedNow && lastUnattended_ && times == lastTimes_;
  lastUnattended_ = unattendedNow;
  lastTimes_ = times;
  // The reactor's ready work, here: each request it serves is handed over.
  // A thread of this reactor that takes the look leaves it to itself.
  if (stuck && tRunning != this && tLooking == nullptr) {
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
  std::lock_guard lock(mu_);
  ended.swap(ended_);
  for (auto& work : incoming_) handed_.push_back(std::move(work));
  incoming_.clear();
  handedCount_.store(handed_.size(), std::memory_order_relaxed);
  if (!joining_ && !handed_.empty()) placeHandedLocked();
}

void IoThreads::join() {
  std::list<base::SizedThread> threads;
  std::vector<base::SizedThread> ended;
  {
    std::lock_guard lock(mu_);
    joining_ = true;
    threads.swap(threads_);
    ended.swap(ended_);
    wake_.notify_all();
  }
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
  std::lock_guard lock(mu_);
  woken_ = true;
  cv_.notify_one();
}

void IoWatch::lookIfDue() {
  const int64_t now = clock_.monoNanos();
  if (now < nextLook_.load(std::memory_order_relaxed)) return;
  std::unique_lock lock(lookMu_, std::try_to_lock);
  if (!lock.owns_lock() || now < nextLook_.load(std::memory_order_relaxed)) return;
  lookLocked(now);
}

void IoWatch::lookLocked(int64_t now) {
  bool any = false;
  for (IoThreads* p : pools_) {
    p->lookAfter();
    any = any || p->unattended();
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
      std::lock_guard look(lookMu_);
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
    std::unique_lock lock(mu_);
    // Asleep until a reactor has no thread free. A serve that began before
    // asleep_ was set is seen here; one after it sees asleep_.
    asleep_.store(true);
    if (!anyUnattended()) cv_.wait(lock, stop, [&] { return woken_; });
    woken_ = false;
    asleep_.store(false);
    lock.unlock();
    std::lock_guard look(lookMu_);
    quietLooks_ = 0;
  }
}

}  // namespace net
