// Times, durations and the injectable clock.
//
// Duration prints in Go's String form ("0s", "812.5ms", "1.5s", "5m0s",
// "24h0m0s", "1µs", "3ns"). Time is a wall-clock instant in nanoseconds since
// the Unix epoch; local-time forms use the process's time zone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace base {

class Error;
template <class T>
class Result;

class Duration {
 public:
  constexpr Duration() = default;
  constexpr explicit Duration(int64_t nanos) : ns_(nanos) {}
  template <class Rep, class Period>
  constexpr Duration(std::chrono::duration<Rep, Period> d)  // NOLINT: implicit by design
      : ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) {}

  constexpr int64_t count() const { return ns_; }  // nanoseconds
  constexpr double seconds() const { return static_cast<double>(ns_) / 1e9; }
  constexpr double milliseconds() const { return static_cast<double>(ns_) / 1e6; }
  constexpr int64_t wholeMilliseconds() const { return ns_ / 1000000; }
  constexpr std::chrono::nanoseconds chrono() const { return std::chrono::nanoseconds(ns_); }
  std::string toString() const;  // Go's Duration.String
  // Writes toString's text into `buf` and returns its length.
  size_t writeTo(char (&buf)[32]) const;

  constexpr auto operator<=>(const Duration&) const = default;
  constexpr Duration operator+(Duration o) const { return Duration(ns_ + o.ns_); }
  constexpr Duration operator-(Duration o) const { return Duration(ns_ - o.ns_); }

 private:
  int64_t ns_ = 0;
};

struct Time {
  int64_t unixNanos = 0;

  static Time fromUnixSeconds(int64_t s) { return Time{s * 1000000000}; }
  int64_t unixSeconds() const;  // floor division
  bool isZero() const { return unixNanos == 0; }
  constexpr auto operator<=>(const Time&) const = default;
  Time operator+(Duration d) const { return Time{unixNanos + d.count()}; }
  Duration operator-(Time o) const { return Duration(unixNanos - o.unixNanos); }
};

// RFC 3339 forms. `utc` writes the UTC time with "Z"; otherwise the local time
// with its offset ("+01:00"; "Z" when the offset is zero, as Go does).
// `nanos` adds the fraction with trailing zeros dropped (Go's RFC3339Nano).
std::string formatRFC3339(Time t, bool utc, bool nanos);
// Accepts RFC 3339 with or without a fraction, "Z" or a numeric offset.
Result<Time> parseRFC3339(std::string_view text);
// "YYYY/MM/DD HH:MM:SS" in local time (the log line prefix without its blank).
std::string formatLogStamp(Time t);
void appendLogStamp(std::string& out, Time t);
// A layout for file names: UTC "2006-01-02T15-04-05.000".
std::string formatBackupStamp(Time t);

// The source of wall and monotonic time and of waiting. Tests replace it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time now() const = 0;
  // Monotonic nanoseconds since an arbitrary origin.
  virtual int64_t monoNanos() const = 0;
  // Waits for `d` or until `stop` is requested; false when stopped.
  virtual bool sleepFor(Duration d, std::stop_token stop) const = 0;
};

// The real clock.
const Clock& systemClock();

// Calls fn every `interval` of `clock` until `stop` is requested (the first
// call one interval from now). A call that overruns its slot does not queue
// up the ones it missed: the next comes one interval after it.
void runEvery(const Clock& clock, Duration interval, std::stop_token stop,
              const std::function<void()>& fn);

// A clock for tests: time moves only by advance() or setNow(). sleepFor
// blocks until the clock has been advanced past its deadline (or stop is
// requested), so a test can drive a background loop step by step.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Time start = Time{}, int64_t monoStart = 0);

  Time now() const override;
  int64_t monoNanos() const override;
  bool sleepFor(Duration d, std::stop_token stop) const override;

  // Moves wall and monotonic time forward by `d` and wakes due sleepers.
  void advance(Duration d);
  // Sets the wall time only (the monotonic time does not jump).
  void setNow(Time t);
  // The number of threads blocked in sleepFor.
  int sleepers() const;
  // Waits (in real time, at most `timeout`) until `n` threads sleep.
  bool waitForSleepers(int n, Duration timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  Time now_;
  int64_t mono_;
  mutable int sleepers_ = 0;
};

}  // namespace base
