// Times, durations and the injectable clock, with the range and rules of
// Go's time package.
//
// Duration is a signed count of nanoseconds (Go's time.Duration, about
// ±292 years); it prints in Go's String form ("0s", "812.5ms", "1.5s",
// "5m0s", "24h0m0s", "1µs", "3ns"). Its + and - wrap as Go's do.
//
// Time is an instant held as Go's time.Time holds it: whole seconds since
// 0001-01-01T00:00:00Z plus nanoseconds, so it reaches far past the years 1
// to 9999. The default value is Go's zero time, 0001-01-01T00:00:00Z
// (isZero); the Unix epoch is an ordinary instant. add saturates at the
// ends of the range and sub at the ends of Duration, as Go's Add and Sub
// do. Local-time forms use the process's time zone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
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

  static constexpr Duration max() { return Duration(INT64_MAX); }
  static constexpr Duration min() { return Duration(INT64_MIN); }

  constexpr int64_t count() const { return ns_; }  // nanoseconds
  constexpr double seconds() const { return static_cast<double>(ns_) / 1e9; }
  constexpr double milliseconds() const { return static_cast<double>(ns_) / 1e6; }
  constexpr int64_t wholeMilliseconds() const { return ns_ / 1000000; }
  constexpr std::chrono::nanoseconds chrono() const { return std::chrono::nanoseconds(ns_); }
  std::string toString() const;  // Go's Duration.String
  // Writes toString's text into `buf` and returns its length.
  size_t writeTo(char (&buf)[32]) const;

  // Go's Abs: min() becomes max().
  constexpr Duration abs() const {
    return ns_ >= 0 ? *this : (ns_ == INT64_MIN ? max() : Duration(-ns_));
  }
  // Go's Round and Truncate: to a multiple of `m` (unchanged when m <= 0);
  // Round halves away from zero and saturates instead of overflowing.
  Duration round(Duration m) const;
  Duration truncate(Duration m) const;

  constexpr auto operator<=>(const Duration&) const = default;
  constexpr Duration operator+(Duration o) const {
    return Duration(
        static_cast<int64_t>(static_cast<uint64_t>(ns_) + static_cast<uint64_t>(o.ns_)));
  }
  constexpr Duration operator-(Duration o) const {
    return Duration(
        static_cast<int64_t>(static_cast<uint64_t>(ns_) - static_cast<uint64_t>(o.ns_)));
  }
  constexpr Duration operator-() const { return Duration() - *this; }
  constexpr Duration operator*(int64_t k) const {
    return Duration(static_cast<int64_t>(static_cast<uint64_t>(ns_) * static_cast<uint64_t>(k)));
  }

 private:
  int64_t ns_ = 0;
};

inline constexpr Duration kNanosecond{1};
inline constexpr Duration kMicrosecond{1'000};
inline constexpr Duration kMillisecond{1'000'000};
inline constexpr Duration kSecond{1'000'000'000};
inline constexpr Duration kMinute{60'000'000'000};
inline constexpr Duration kHour{3'600'000'000'000};

// A calendar date and clock time (month 1 to 12, weekday 0 for Sunday).
struct CivilTime {
  int64_t year = 1;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int nanosecond = 0;
  int weekday = 1;
};

class Time {
 public:
  // Go's zero time, 0001-01-01T00:00:00Z.
  constexpr Time() = default;

  // Go's time.Unix: `nsec` outside [0, 1e9) carries into the seconds.
  // Seconds beyond the range wrap as Go's do (never undefined behaviour).
  static Time unix(int64_t sec, int64_t nsec);
  // Go's time.Unix(0, ns): the instants of UnixNano.
  static Time fromUnixNano(int64_t ns) { return unix(0, ns); }
  // The instant `v` 100-nanosecond intervals after 1601-01-01T00:00:00Z (a
  // Windows FILETIME); every int64 value has one.
  static Time fromFileTime(int64_t v);
  // Go's time.Date in UTC: month, day, hour, minute, second and nanosecond
  // outside their ranges carry over (the 31st of a 30-day month is the 1st
  // of the next one, hour 24 is midnight of the next day).
  static Time date(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                   int64_t second, int64_t nanosecond);

  constexpr bool isZero() const { return sec_ == 0 && nsec_ == 0; }
  // Go's Unix and UnixNano. UnixNano wraps outside the years 1678 to 2262
  // as Go's does; Unix wraps only at Add's saturated ends.
  int64_t unixSeconds() const;
  int64_t unixNano() const;
  constexpr int nanosecond() const { return nsec_; }
  // The 100-nanosecond intervals since 1601 (truncated toward 1601), or none
  // when they do not fit in int64 (before 27627 BC or after AD 30828).
  std::optional<int64_t> fileTime() const;

  // Go's Add: saturates at the ends of the seconds' range.
  Time add(Duration d) const;
  // Go's Sub: t - u, saturated to Duration::min() or max().
  Duration sub(Time u) const;
  // Go's Truncate: rounds down to a multiple of `d` since the zero time
  // (unchanged when d <= 0). Truncate(kHour) is the start of the UTC hour.
  Time truncate(Duration d) const;
  constexpr bool before(Time u) const { return *this < u; }
  constexpr bool after(Time u) const { return *this > u; }
  constexpr bool equal(Time u) const { return *this == u; }
  constexpr auto operator<=>(const Time&) const = default;

  // The date and clock in UTC, or at `offsetSeconds` east of UTC.
  CivilTime utc() const { return civil(0); }
  CivilTime civil(int64_t offsetSeconds) const;

 private:
  constexpr Time(int64_t sec, int32_t nsec) : sec_(sec), nsec_(nsec) {}

  int64_t sec_ = 0;   // since 0001-01-01T00:00:00Z
  int32_t nsec_ = 0;  // [0, 1e9)
};

// The local time zone's offset east of UTC, in seconds, at `t` (0 when the
// C library cannot tell, far outside its years).
int localOffset(Time t);

// RFC 3339 forms. `utc` writes the UTC time with "Z"; otherwise the local time
// with its offset ("+01:00"; "Z" when the offset is zero, as Go does).
// `nanos` adds the fraction with trailing zeros dropped (Go's RFC3339Nano).
// Years below 1000 have four digits, later ones as many as they need.
std::string formatRFC3339(Time t, bool utc, bool nanos);
// Go's time.Parse(time.RFC3339, text): four-digit years 0000 to 9999, an
// optional fraction (any number of digits, nine kept), "Z" or "+hh:mm";
// errors with Go's texts.
Result<Time> parseRFC3339(std::string_view text);
// Go's Time.UnmarshalJSON over a raw JSON value: null is the zero time;
// anything else is parsed as above with the layout in double quotes, so a
// value must be a quoted text and errors name the quotes as Go's do.
Result<Time> parseJSONTime(std::string_view raw);
// Go's Time.MarshalJSON without the quotes (RFC3339Nano, UTC or local);
// error "Time.MarshalJSON: year outside of range [0,9999]".
Result<std::string> formatJSONTime(Time t, bool utc);
// "YYYY/MM/DD HH:MM:SS" in local time (the log line prefix without its blank).
std::string formatLogStamp(Time t);
void appendLogStamp(std::string& out, Time t);
// A layout for file names: UTC "2006-01-02T15-04-05.000".
std::string formatBackupStamp(Time t);
// The HTTP date: UTC "Mon, 02 Jan 2006 15:04:05 GMT".
std::string formatHTTPDate(Time t);
// The number of days of `month` (1 to 12) in `year`.
int daysIn(int month, int64_t year);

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

}  // namespace base
