// The one clock of the tests: time moves only when the test says so.
//
// Wall and monotonic time start at `start` and `monoStart` and move together
// by advance(); setNow() sets the wall time alone. What sleepFor does is
// chosen at construction (see Sleep). With setStepOnRead(d), every monoNanos
// reading moves time forward by d after it is taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "base/time.h"

namespace testsupport {

class ManualClock : public base::Clock {
 public:
  enum class Sleep {
    Returns,  // returns at once, false when stopped; time does not move
    Blocks,   // blocks until advance() reaches the end of the wait, or stop
  };
  // 2023-11-14 22:13:21 UTC, one second after the monotonic origin.
  static inline const base::Time kStart = base::Time::unix(1'700'000'001, 0);
  static constexpr int64_t kMonoStart = 1'000'000'000;

  explicit ManualClock(Sleep sleep = Sleep::Returns, base::Time start = kStart,
                       int64_t monoStart = kMonoStart)
      : sleep_(sleep), wall_(start), mono_(monoStart) {}
  explicit ManualClock(base::Time start) : ManualClock(Sleep::Returns, start) {}

  base::Time now() const override {
    std::lock_guard lock(mu_);
    return wall_;
  }
  int64_t monoNanos() const override {
    std::lock_guard lock(mu_);
    const int64_t v = mono_;
    if (stepOnRead_ != 0) moveLocked(stepOnRead_);
    return v;
  }
  // Returns: false when `stop` is requested, else true at once. Blocks:
  // true once advance() has reached the end of the wait, false when `stop`
  // is requested first.
  bool sleepFor(base::Duration d, std::stop_token stop) const override {
    std::unique_lock lock(mu_);
    ++sleeps_;
    cv_.notify_all();
    if (sleep_ == Sleep::Returns) return !stop.stop_requested();
    const int64_t until = mono_ + d.count();
    ++sleepers_;
    cv_.notify_all();
    const bool reached = cv_.wait(lock, stop, [&] { return mono_ >= until; });
    --sleepers_;
    cv_.notify_all();
    return reached && !stop.stop_requested();
  }

  // Moves wall and monotonic time forward by `d` and wakes due sleepers.
  void advance(base::Duration d) {
    std::lock_guard lock(mu_);
    moveLocked(d.count());
  }
  // Sets the wall time only.
  void setNow(base::Time t) {
    std::lock_guard lock(mu_);
    wall_ = t;
  }
  // Every later monoNanos reading moves time forward by `d` once read.
  void setStepOnRead(base::Duration d) {
    std::lock_guard lock(mu_);
    stepOnRead_ = d.count();
  }
  // How many times sleepFor has been entered in all.
  int sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }
  // Waits (in real time) until sleepFor has been entered `n` times in all.
  void waitForSleeps(int n) const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return sleeps_ >= n; });
  }
  // The number of threads blocked in sleepFor now (Blocks).
  int sleepers() const {
    std::lock_guard lock(mu_);
    return sleepers_;
  }
  // Waits (in real time, at most `timeout`) until `n` threads are blocked
  // in sleepFor (Blocks).
  bool waitForSleepers(int n, base::Duration timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout.chrono(), [&] { return sleepers_ >= n; });
  }

 private:
  void moveLocked(int64_t nanos) const {
    wall_ = wall_.add(base::Duration(nanos));
    mono_ += nanos;
    cv_.notify_all();
  }

  const Sleep sleep_;
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  mutable base::Time wall_;
  mutable int64_t mono_;
  int64_t stepOnRead_ = 0;
  mutable int sleeps_ = 0;
  mutable int sleepers_ = 0;
};

}  // namespace testsupport
