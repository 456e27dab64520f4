// The threads that run one reactor (an io_context), and the watch that
// looks after all reactors of a server.
//
// As a rule one thread runs a reactor, and it serves the requests whose
// heads it completes itself (serve): a request costs no hand-over between
// threads and no wake-up of another. While every thread of a reactor
// serves, nothing waits on that reactor; when the watch finds at a look
// that this has lasted since the look before, it first gives the reactor
// one more thread to run it, a runner: the reserve, or one the maker
// starts. A serve that lasts a period is as often a thread that waits for
// a core on a busy machine as a request that runs long, and one runner
// serves the waiting requests of either at the cost of one wake-up. When
// two runners in a row have served since the look that gave them (a burst
// of long requests), the next look runs the reactor's ready work itself,
// and each request found there is handed to a thread
// of its own at that look, the one whose wait began last first (the
// server's handlers hand over the reading of the head too, so that the
// look touches no new memory): a parked thread is given
// it directly (it takes no lock of the reactor's to find its work, so a
// thousand woken at once do not queue on one), and for the rest new
// threads are asked of the reactor's maker, a thread of its own that
// makes them one after another: each thread given a request asks for two
// more as it begins, and serves at once (making one can take tens of
// milliseconds while a thousand are made, and a fresh request would wait
// for them). No thread is made while a lock is held, and a look asks for
// none while a thread it woke or one being made will: each reactor keeps a
// parked thread in reserve, and the thread that takes the reserve for a
// request asks for the next (a runner that takes it asks for none: the
// thread whose serve ends first parks in its place). So a
// head never waits behind others for a thread: the threads grow with the
// requests that run long at once (they are not bounded), and a request
// that comes while its reactor's threads serve starts within two periods
// on a runner, within four behind a burst, and at the next look once the
// burst's requests have their threads.
// A thread that ends a serve parks when another is left running the
// reactor; one parked for a while with nothing to do ends, but the
// reserve.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/sized_thread.h"
#include "base/thread_annotations.h"
#include "base/time.h"

namespace net {

class IoWatch;

class IoThreads {
 public:
  // What the system's thread list calls these threads.
  static constexpr const char* kThreadName = "pelagrin-io";

  // `watch` looks after this reactor once it is told to (IoWatch::add) and
  // must outlive it. A thread parked for `keepParked` ends.
  IoThreads(boost::asio::io_context& io, size_t stackBytes, std::chrono::milliseconds keepParked,
            IoWatch& watch)
      : io_(io), stackBytes_(stackBytes), keepParked_(keepParked), watch_(watch) {}
  // Joins every thread: the io_context must have run out of work (or been
  // stopped) first.
  ~IoThreads() { join(); }
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  // The first thread.
  base::Result<void> start();
  void join();

  // Called by a handler of the reactor to serve a request that may run
  // long: on this thread, or, when the handler runs in the watch's look, on
  // a thread of its own. `waitBegan` is when the request's wait began (its
  // connection's accept, or the answer before it), on any one scale: of the
  // requests one look hands over, those whose wait began last get threads
  // first.
  template <class F>
  void serve(F&& f, int64_t waitBegan = 0) {
    if (tLooking == this) {
      handOver(std::function<void()>(std::forward<F>(f)), waitBegan);
      return;
    }
    beginServe();
    f();
    endServe();
  }

  // True on the look's thread while it runs this reactor's ready work: a
  // handler may then hand over what it would do (handOver) rather than
  // run it there, so that the look only finds the reactor's ready work.
  bool inLook() const { return tLooking == this; }
  // In the look only (inLook): `work` runs on a thread of its own, as a
  // request that serve() hands over does.
  void handOver(std::function<void()> work, int64_t waitBegan);

  // The watch's look, once a period: when every thread of the reactor has
  // been serving since the last look, gives the reactor one more thread to
  // run it (a runner), and when the runners of the two looks before serve
  // too, runs its ready work here and gives each request served from it a
  // thread (a failure to start one is logged, and the request waits for a
  // thread to end its serve or for the next look). A runner asked for and
  // not yet running is waited for.
  // What a look saw of the reactor, kept by the watch for the next.
  struct LastLook {
    bool unattended = false;
    uint64_t times = 0;
    uint64_t runners = 0;  // runners begun
    int stalls = 0;        // looks in a row that found every thread serving
  };
  void lookAfter(LastLook& last);
  // No thread runs the reactor: every one serves.
  bool unattended() const { return free_.load() == 0; }

 private:
  // One thread of the reactor. Its fields are guarded by the reactor's
  // mu_ (which the analysis cannot name from here), but `work` and `runs`,
  // which the waker sets before it wakes the thread and the thread reads
  // once woken: a woken thread takes its own lock only, not mu_.
  struct Worker {
    base::SizedThread thread;
    bool stored = false;  // `thread` holds the handle (set after it started)
    bool parked = false;
    std::list<Worker*>::iterator parkPos;
    std::function<void()> work;  // empty when woken by join or to run
    bool runs = false;           // woken to run the reactor
    base::Mutex wakeMu;
    std::condition_variable wakeCv;
    bool woken GUARDED_BY(wakeMu) = false;
    void wake();
    // False when `limit` passed first.
    bool waitWoken(std::chrono::milliseconds limit);
  };
  using WorkerPos = std::list<Worker>::iterator;

  void beginServe();
  void endServe();
  // Who places handed requests: a look, or a thread about to serve.
  enum class Placer { Look, Thread };
  // Under mu_: gives each handed request a parked thread (to be woken, in
  // `wake`, once mu_ is let go) and, while some are left with no thread on
  // its way to them, counts more to be started: how many the caller is to
  // start (startWorker, without mu_).
  size_t placeHandedLocked(std::vector<Worker*>& wake, Placer placer) REQUIRES(mu_);
  // Without mu_: wakes the threads placeHandedLocked chose and has the
  // maker start the ones it counted.
  void wakeAndStart(const std::vector<Worker*>& wake, size_t start);
  void makeThreads();
  // What a thread is started for: to run the reactor as its first thread,
  // to take a handed request, or to run it beside threads that all serve.
  enum class Role { First, Handed, Runner };
  base::Result<void> startWorker(Role role);
  void notStartedLocked(Role role) REQUIRES(mu_);
  void run(WorkerPos self, Role role);
  // A runner begins: it counts itself free.
  void beginRunning();
  // Under mu_, in a look: a parked thread is woken (in `wake`) to run the
  // reactor, or, when none is parked, the maker is to start one (true).
  bool addRunnerLocked(std::vector<Worker*>& wake) REQUIRES(mu_);
  // True when the thread is to go on, with a request in `work` or to run
  // the reactor; false when it ended. parkLocked only lists it as parked,
  // waitParked waits (without mu_).
  bool park(WorkerPos self, std::function<void()>& work);
  void parkLocked(Worker& w) REQUIRES(mu_);
  bool waitParked(WorkerPos self, std::function<void()>& work);
  // A handed request no thread was found for, taken by a free thread.
  bool takeHanded(std::function<void()>& work);

  // The reactor whose ready work this thread runs in a look, and the one
  // whose thread it is.
  static inline thread_local IoThreads* tLooking = nullptr;
  static inline thread_local IoThreads* tRunning = nullptr;

  boost::asio::io_context& io_;
  const size_t stackBytes_;
  const std::chrono::milliseconds keepParked_;
  IoWatch& watch_;

  // Threads running the reactor and not serving. A serve's begin and end
  // change it without the lock; a thread given a handed request counts
  // from the end of that serve.
  std::atomic<size_t> free_{0};
  // Times free_ came to 0: the watch tells a period that has lasted from a
  // new one.
  std::atomic<uint64_t> unattendedTimes_{0};
  // Runners asked for by a look and not yet begun; runners begun.
  std::atomic<size_t> runnersComing_{0};
  std::atomic<uint64_t> runnersBegun_{0};
  // Requests handed over and not yet taken by a thread (handed_.size()).
  std::atomic<size_t> handedCount_{0};

  base::Mutex mu_;
  std::condition_variable made_;  // creating_ came to 0
  std::list<Worker> threads_ GUARDED_BY(mu_);
  std::vector<base::SizedThread> ended_ GUARDED_BY(mu_);  // to be joined outside their run
  // Taken from the back (the newest); a vector keeps its room.
  std::vector<std::function<void()>> handed_ GUARDED_BY(mu_);
  // Handed over in the look now going on (its thread's alone), with when
  // each one's wait began.
  struct Incoming {
    int64_t waitBegan;
    std::function<void()> work;
  };
  std::vector<Incoming> incoming_;
  std::list<Worker*> parked_ GUARDED_BY(mu_);  // the most recently parked last
  std::atomic<size_t> parkedCount_{0};         // parked_.size()
  // Threads started for a handed request, not yet taken one; threads being
  // made, their handles not yet stored.
  size_t starting_ GUARDED_BY(mu_) = 0;
  size_t creating_ GUARDED_BY(mu_) = 0;
  // Threads the maker is to start (counted in starting_ already).
  size_t toMake_ GUARDED_BY(mu_) = 0;
  // Runners the maker is to start (counted in runnersComing_ already).
  size_t runnersToMake_ GUARDED_BY(mu_) = 0;
  std::condition_variable makeCv_;  // toMake_ or runnersToMake_ grew, or joining_ was set
  base::SizedThread maker_;
  bool joining_ GUARDED_BY(mu_) = false;
  bool failing_ GUARDED_BY(mu_) = false;  // the last thread could not be started
};

// Looks after the reactors of one server once a period while any of them
// serves. A thread that ends a serve takes the look when it is due, so
// under load the watch's own thread seldom wakes; it looks itself once
// those looks stop, and sleeps once no reactor has been unattended for a
// while. Its times and sleeps read `clock` (a test's own moves its looks).
class IoWatch {
 public:
  explicit IoWatch(std::chrono::microseconds period, const base::Clock& clock = base::systemClock())
      : period_(period), clock_(clock) {}
  ~IoWatch() { stop(); }
  IoWatch(const IoWatch&) = delete;
  IoWatch& operator=(const IoWatch&) = delete;

  // Before start.
  void add(IoThreads& pool) {
    pools_.push_back(&pool);
    base::MutexLock lock(lookMu_);
    lastLooks_.emplace_back();
  }
  base::Result<void> start();
  void stop();

  // For IoThreads: a pool came to have no thread free (a sleeping watch
  // wakes); a serve ended (the look is taken when it is due).
  void noticeUnattended();
  void lookIfDue();

 private:
  void run(std::stop_token stop);
  void lookLocked(int64_t now) REQUIRES(lookMu_);
  bool anyUnattended() const;

  const std::chrono::microseconds period_;
  const base::Clock& clock_;
  std::vector<IoThreads*> pools_;

  base::Mutex lookMu_;
  std::atomic<int64_t> nextLook_{0};  // on clock_'s monotonic scale
  // Looks in a row with no pool unattended; what the last look saw of
  // each pool (as pools_).
  int quietLooks_ GUARDED_BY(lookMu_) = 0;
  std::vector<IoThreads::LastLook> lastLooks_ GUARDED_BY(lookMu_);

  base::Mutex mu_;
  std::condition_variable_any cv_;
  std::atomic<bool> asleep_{false};
  bool woken_ GUARDED_BY(mu_) = false;
  std::jthread thread_;
};

}  // namespace net
