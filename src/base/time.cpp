/*
 * Go-compatible time arithmetic and text forms behind time.h: Duration printing and rounding, Time
 * built from Unix seconds, FILETIME or calendar fields, calendar fields read back, RFC 3339, JSON,
 * log, backup and HTTP formats, the RFC 3339 parser, the system clock and the periodic runner. A
 * Time keeps whole seconds since year 1. Calendar work moves that count to an unsigned "absolute"
 * count by kAbsoluteToInternal, splits it into 400-, 100-, 4- and 1-year blocks, and moves back.
 * Every formatter goes through civil() with zero or localOffset's offset. The parser builds
 * through Time::date and then subtracts the zone offset. runEvery uses only the Clock interface.
 */
#include "base/time.h"

#include <time.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/error.h"
#include "base/intmath.h"
#include "base/result.h"

namespace base {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kSecondsPerDay = 86400;

// Go's calendar arithmetic: an "absolute" count of seconds since the year
// -292277022399, held unsigned so that every step is defined and wraps as
// Go's does at the far ends.
constexpr int64_t kAbsoluteZeroYear = -292277022399;
// Adding this to an absolute second count gives the internal count; civil() subtracts it to go the
// other way.
constexpr int64_t kAbsoluteToInternal = -9223371966579724800;  // seconds
constexpr int64_t kUnixToInternal = 62135596800;               // 1970 - year 1, seconds
// 1601-01-01 (the Windows epoch) to 1970-01-01, in seconds.
constexpr int64_t kFileTimeToUnix = 11644473600;
// Leap days per block: 97 in 400 years, 24 in 100, 1 in 4; for example 365 * 400 + 97 = 146097
// days.
constexpr uint64_t kDaysPer400Years = 365 * 400 + 97;
constexpr uint64_t kDaysPer100Years = 365 * 100 + 24;
constexpr uint64_t kDaysPer4Years = 365 * 4 + 1;
// Days before the start of each month, in a non-leap year.
constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Also right for negative years, because the remainder of a negative multiple is 0 (for example -4
// % 4 == 0).
bool isLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Go's norm: moves whole units of `lo` (of `base`) into `hi`.
void norm(int64_t& hi, int64_t& lo, int64_t base) {
  // Borrows enough whole units to make lo non-negative. Example with base 60: lo = -1 gives n = 0
  // / 60 + 1 = 1, so hi loses 1 and lo becomes 59; lo = -60 gives n = 1 and lo 0.
  if (lo < 0) {
    const int64_t n = wrapAdd(wrapSub(wrapNeg(lo), 1) / base, 1);
    hi = wrapSub(hi, n);
    lo = wrapAdd(lo, wrapMul(n, base));
  }
  // Carries the excess. Example: lo = 125, base 60 gives n = 2, hi + 2, lo 5.
  if (lo >= base) {
    const int64_t n = lo / base;
    hi = wrapAdd(hi, n);
    lo = wrapSub(lo, wrapMul(n, base));
  }
}

// Days from the absolute zero year to January 1 of `year`, counting whole 400-, 100- and 4-year
// blocks and then plain years. The subtraction is unsigned, so it is defined for any int64 year.
uint64_t daysSinceAbsoluteEpoch(int64_t year) {
  uint64_t y = static_cast<uint64_t>(year) - static_cast<uint64_t>(kAbsoluteZeroYear);
  uint64_t n = y / 400;
  y -= 400 * n;
  uint64_t d = kDaysPer400Years * n;
  n = y / 100;
  y -= 100 * n;
  d += kDaysPer100Years * n;
  n = y / 4;
  y -= 4 * n;
  d += kDaysPer4Years * n;
  return d + 365 * y;
}

// Go's absDate and absClock.
CivilTime civilFromAbsolute(uint64_t abs) {
  CivilTime c;
  uint64_t d = abs / kSecondsPerDay;
  const uint64_t secOfDay = abs % kSecondsPerDay;
  c.hour = static_cast<int>(secOfDay / 3600);
  c.minute = static_cast<int>(secOfDay / 60 % 60);
  c.second = static_cast<int>(secOfDay % 60);
  // The absolute epoch is a Monday.
  c.weekday = static_cast<int>((abs + kSecondsPerDay) % (7 * kSecondsPerDay) / kSecondsPerDay);

  uint64_t n = d / kDaysPer400Years;
  uint64_t y = 400 * n;
  d -= kDaysPer400Years * n;
  n = d / kDaysPer100Years;
  // d / 36524 is 4 only on the extra leap day that ends a 400-year block; n >> 2 turns that 4 into
  // 3, keeping the day in the last century.
  n -= n >> 2;
  y += 100 * n;
  d -= kDaysPer100Years * n;
  n = d / kDaysPer4Years;
  y += 4 * n;
  d -= kDaysPer4Years * n;
  n = d / 365;
  // Same guard for the leap day that closes a 4-year block: d / 365 of 4 becomes 3.
  n -= n >> 2;
  y += n;
  d -= 365 * n;
  c.year = static_cast<int64_t>(y) + kAbsoluteZeroYear;

  // Zero-based day of the year.
  int day = static_cast<int>(d);
  if (isLeap(c.year)) {
    // Day 59 of a leap year is February 29. Later days drop by one so the non-leap table serves.
    if (day == 31 + 29 - 1) {
      c.month = 2;
      c.day = 29;
      return c;
    }
    if (day > 31 + 29 - 1) --day;
  }
  // day / 31 is the month or one short of it. Example: day 59 of a non-leap year gives month 1 and
  // end 59, so month becomes 2 and begin 59, which yields March 1.
  int month = day / 31;
  const int end = kDaysBefore[month + 1];
  int begin;
  if (day >= end) {
    ++month;
    begin = end;
  } else {
    begin = kDaysBefore[month];
  }
  c.month = month + 1;
  c.day = day - begin + 1;
  return c;
}

// Writes the sign first and pads only the digits, so -5 at width 4 is "-0005". Negating in
// unsigned also covers INT64_MIN.
void appendInt(std::string& out, int64_t v, int width) {
  uint64_t u = static_cast<uint64_t>(v);
  if (v < 0) {
    out.push_back('-');
    u = 0 - u;
  }
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

// "a<sep>bb<sep>cc", `a` at least `widthA` digits.
void appendTriple(std::string& out, int64_t a, int widthA, int b, int c, char sep) {
  appendInt(out, a, widthA);
  out.push_back(sep);
  appendInt(out, b, 2);
  out.push_back(sep);
  appendInt(out, c, 2);
}

void appendDate(std::string& out, const CivilTime& c, char sep) {
  appendTriple(out, c.year, 4, c.month, c.day, sep);
}

void appendClock(std::string& out, const CivilTime& c, char sep) {
  appendTriple(out, c.hour, 2, c.minute, c.second, sep);
}

// A zero local offset also prints "Z".
void appendRFC3339(std::string& out, Time t, bool utc, bool nanos) {
  const int offset = utc ? 0 : localOffset(t);
  const CivilTime c = t.civil(offset);
  appendDate(out, c, '-');
  out.push_back('T');
  appendClock(out, c, ':');
  // The fraction is written as 9 digits with leading zeros, then trailing zeros are trimmed:
  // 500000000 becomes ".5", 1000 becomes ".000001".
  if (int frac = c.nanosecond; nanos && frac != 0) {
    char digits[9];
    for (int i = 8; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    int n = 9;
    while (n > 0 && digits[n - 1] == '0') --n;
    out.push_back('.');
    out.append(digits, static_cast<size_t>(n));
  }
  if (offset == 0) {
    out.push_back('Z');
    return;
  }
  // Whole minutes, truncated toward zero, so -19800 seconds is -330 minutes and prints "-05:30".
  int zone = offset / 60;
  if (zone < 0) {
    out.push_back('-');
    zone = -zone;
  } else {
    out.push_back('+');
  }
  appendInt(out, zone / 60, 2);
  out.push_back(':');
  appendInt(out, zone % 60, 2);
}

// The time package's own quoting in parse errors.
std::string timeQuote(std::string_view s) {
  // Works byte by byte: bytes of 0x80 and above and control bytes become \x plus two lowercase hex
  // digits, so each byte of a multibyte UTF-8 character is escaped separately. Quote and backslash
  // get a backslash.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

// Bounds-checked, so probing past the end is false, not an out-of-range read.
bool isDigit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Go's getnum: one or two digits (exactly two when `fixed`); `s` is left
// as it was on failure.
bool getnum(std::string_view& s, bool fixed, int& v) {
  // Example: "7:" gives 7 when not fixed and fails when fixed; "123" takes only "12".
  if (!isDigit(s, 0)) return false;
  if (!isDigit(s, 1)) {
    if (fixed) return false;
    v = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  v = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

// Go's atoi on the short fields of a zone offset: an optional sign, then
// only digits (none at all reads as 0).
bool atoiShort(std::string_view s, int& v) {
  // Empty, or a sign alone, reads as 0 and succeeds; any other non-digit fails.
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int x = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    x = x * 10 + (c - '0');
  }
  v = neg ? -x : x;
  return true;
}

// Go's parse with the layout RFC3339, or that layout between double quotes
// (`quoted`, the layout of Time.UnmarshalJSON).
Result<Time> parseLayout(std::string_view text, bool quoted) {
  const std::string_view layout =
      quoted ? "\"2006-01-02T15:04:05Z07:00\"" : "2006-01-02T15:04:05Z07:00";
  // The error texts embed the whole input, the layout, the unparsed rest and the layout element
  // expected.
  auto cannot = [&](std::string_view valueElem, std::string_view layoutElem) {
    return Error("parsing time " + timeQuote(text) + " as " + timeQuote(layout) +
                 ": cannot parse " + timeQuote(valueElem) + " as " + timeQuote(layoutElem));
  };
  auto rangeError = [&](std::string_view what) {
    return Error("parsing time " + timeQuote(text) + ": " + std::string(what) + " out of range");
  };
  std::string_view v = text;
  // Each literal of the layout in turn; false (and `v` unchanged) on a
  // mismatch.
  auto skip = [&](char c) {
    if (v.empty() || v[0] != c) return false;
    v.remove_prefix(1);
    return true;
  };
  if (quoted && !skip('"')) return cannot(v, "\"");

  // Year: four characters, the first a digit, all digits.
  if (v.size() < 4 || !isDigit(v, 0)) return cannot(v, "2006");
  int64_t year = 0;
  for (size_t k = 0; k < 4; ++k) {
    if (!isDigit(v, k)) return cannot(v.substr(4), "2006");
    year = year * 10 + (v[k] - '0');
  }
  v.remove_prefix(4);
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t nsec = 0;
  if (!skip('-')) return cannot(v, "-");
  if (!getnum(v, true, month)) return cannot(v, "01");
  // Month is range-checked at once. The day waits until after the full text has parsed, because
  // daysIn needs the year and month.
  if (month <= 0 || month > 12) return rangeError("month");
  if (!skip('-')) return cannot(v, "-");
  if (!getnum(v, true, day)) return cannot(v, "02");
  if (!skip('T')) return cannot(v, "T");
  // The hour alone may be one digit.
  if (!getnum(v, false, hour)) return cannot(v, "15");
  if (hour >= 24) return rangeError("hour");
  if (!skip(':')) return cannot(v, ":");
  if (!getnum(v, true, minute)) return cannot(v, "04");
  if (minute >= 60) return rangeError("minute");
  if (!skip(':')) return cannot(v, ":");
  if (!getnum(v, true, second)) return cannot(v, "05");
  if (second >= 60) return rangeError("second");
  // A fraction is accepted even though the layout has none; digits past
  // the ninth are dropped.
  if (v.size() >= 2 && (v[0] == '.' || v[0] == ',') && isDigit(v, 1)) {
    size_t n = 2;
    while (n < v.size() && isDigit(v, n)) ++n;
    const size_t nbytes = n > 10 ? 10 : n;
    for (size_t k = 1; k < nbytes; ++k) nsec = nsec * 10 + (v[k] - '0');
    for (size_t k = nbytes; k < 10; ++k) nsec *= 10;
    v.remove_prefix(n);
  }
  int64_t offset = 0;
  if (!v.empty() && v[0] == 'Z') {
    v.remove_prefix(1);
  } else {
    // Needs "±hh:mm": six characters with a colon at index 3. The sign is checked only after both
    // fields parse, and `v` is already advanced, so these errors name the text after the offset.
    if (v.size() < 6 || v[3] != ':') return cannot(v, "Z07:00");
    const char sign = v[0];
    const std::string_view hh = v.substr(1, 2), mm = v.substr(4, 2);
    v.remove_prefix(6);
    int h = 0, m = 0;
    if (!atoiShort(hh, h) || !atoiShort(mm, m)) return cannot(v, "Z07:00");
    // "+05:30" gives 19800 seconds. Subtracting it turns local 12:00 into 06:30 UTC.
    offset = (h * 60 + m) * 60;
    if (sign == '-') {
      offset = -offset;
    } else if (sign != '+') {
      return cannot(v, "Z07:00");
    }
  }
  if (quoted && !skip('"')) return cannot(v, "\"");
  if (!v.empty()) {
    return Error("parsing time " + timeQuote(text) + ": extra text: " + timeQuote(v));
  }
  // Checked last so that syntax errors and extra text are reported first. Example: 2023-02-29
  // fails here, 2024-02-29 passes.
  if (day < 1 || day > daysIn(month, year)) return rangeError("day");
  return Time::date(year, month, day, hour, minute, second, nsec).add(kSecond * -offset);
}

}  // namespace

// Duration.

std::string Duration::toString() const {
  char buf[32];
  size_t n = writeTo(buf);
  return std::string(buf, n);
}

// Builds the text right to left in `buf`, with `w` the index of its first character, then copies
// it out. The longest text, for min(), is 25 bytes, inside 32.
size_t Duration::writeTo(char (&out)[32]) const {
  char buf[32];
  int w = sizeof buf;
  uint64_t u = static_cast<uint64_t>(ns_);
  bool neg = ns_ < 0;
  if (neg) u = 0 - u;
  auto fmtFrac = [&](uint64_t v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      int digit = static_cast<int>(v % 10);
      print = print || digit != 0;
      if (print) buf[--w] = static_cast<char>('0' + digit);
      v /= 10;
    }
    if (print) buf[--w] = '.';
    return v;
  };
  auto fmtInt = [&](uint64_t v) {
    if (v == 0) {
      buf[--w] = '0';
      return;
    }
    while (v > 0) {
      buf[--w] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  // Below one second the unit is ns, µs or ms. prec is how many low digits fall after the decimal
  // point: 1500000 ns is "1.5ms".
  if (u < static_cast<uint64_t>(kNanosPerSecond)) {
    if (u == 0) {
      out[0] = '0';
      out[1] = 's';
      return 2;
    }
    int prec;
    buf[--w] = 's';
    if (u < 1000) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      // The two UTF-8 bytes of µ go in reverse order because the buffer fills backwards.
      buf[--w] = '\xB5';  // U+00B5 MICRO SIGN
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    u = fmtFrac(u, prec);
    fmtInt(u);
  } else {
    // Example: 90 seconds has no nonzero fraction, writes "30s", carries 1 minute and gives
    // "1m30s"; hours are not split further.
    buf[--w] = 's';
    u = fmtFrac(u, 9);
    fmtInt(u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      fmtInt(u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        fmtInt(u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  size_t n = sizeof buf - static_cast<size_t>(w);
  std::memcpy(out, buf + w, n);
  return n;
}

Duration Duration::truncate(Duration m) const {
  if (m.ns_ <= 0) return *this;
  // % rounds toward zero, so negative durations truncate toward zero: -1.5s by 1s gives -1s.
  return Duration(ns_ - ns_ % m.ns_);
}

Duration Duration::round(Duration m) const {
  if (m.ns_ <= 0) return *this;
  // Go's lessThanHalf: x + x < y, in unsigned arithmetic.
  auto lessThanHalf = [](int64_t x, int64_t y) {
    // The doubling is unsigned so it cannot overflow. An exact half is not less than half and
    // rounds away from zero.
    return static_cast<uint64_t>(x) + static_cast<uint64_t>(x) < static_cast<uint64_t>(y);
  };
  int64_t r = ns_ % m.ns_;
  if (ns_ < 0) {
    r = -r;
    // Example: 1.5s by 1s has r = 0.5s, which is not less than half, so d1 = 1.5s + 1s - 0.5s =
    // 2s. If the sum wraps, d1 does not move past ns_ and the result saturates.
    if (lessThanHalf(r, m.ns_)) return Duration(ns_ + r);
    const int64_t d1 = wrapAdd(wrapSub(ns_, m.ns_), r);
    return d1 < ns_ ? Duration(d1) : min();
  }
  if (lessThanHalf(r, m.ns_)) return Duration(ns_ - r);
  const int64_t d1 = wrapSub(wrapAdd(ns_, m.ns_), r);
  return d1 > ns_ ? Duration(d1) : max();
}

// Time.

Time Time::unix(int64_t sec, int64_t nsec) {
  // Example: nsec = -1 gives n = 0, then nsec 999999999 and sec - 1. nsec = 2500000000 gives sec +
  // 2 and nsec 500000000.
  if (nsec < 0 || nsec >= kNanosPerSecond) {
    const int64_t n = nsec / kNanosPerSecond;
    sec = wrapAdd(sec, n);
    nsec -= n * kNanosPerSecond;
    if (nsec < 0) {
      nsec += kNanosPerSecond;
      sec = wrapSub(sec, 1);
    }
  }
  return Time(wrapAdd(sec, kUnixToInternal), static_cast<int32_t>(nsec));
}

Time Time::fromFileTime(int64_t v) {
  // Both division and remainder truncate toward zero, so negative `v` yields a negative nanosecond
  // part, which unix() carries back.
  return unix(v / 10'000'000 - kFileTimeToUnix, (v % 10'000'000) * 100);
}

Time Time::date(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                int64_t second, int64_t nanosecond) {
  // Months are made zero-based for norm. The order carries nanoseconds up to days, each step
  // seeing the carry of the one before. Days are not folded into months: an excess day count
  // simply adds days, giving the rollover.
  int64_t m = wrapSub(month, 1);
  norm(year, m, 12);
  norm(second, nanosecond, kNanosPerSecond);
  norm(minute, second, 60);
  norm(hour, minute, 60);
  norm(day, hour, 24);
  uint64_t d = daysSinceAbsoluteEpoch(year);
  // After norm, m is within 0 to 11, a valid index.
  d += static_cast<uint64_t>(kDaysBefore[m]);
  // The leap day counts only from March (m = 2) on.
  if (isLeap(year) && m >= 2) ++d;
  d += static_cast<uint64_t>(day) - 1;
  uint64_t abs = d * kSecondsPerDay;
  abs += static_cast<uint64_t>(hour * 3600 + minute * 60 + second);
  const int64_t internal = wrapAdd(static_cast<int64_t>(abs), kAbsoluteToInternal);
  return Time(internal, static_cast<int32_t>(nanosecond));
}

int64_t Time::unixSeconds() const { return wrapSub(sec_, kUnixToInternal); }

int64_t Time::unixNano() const { return wrapAdd(wrapMul(unixSeconds(), kNanosPerSecond), nsec_); }

std::optional<int64_t> Time::fileTime() const {
  // 128-bit arithmetic detects results outside int64 instead of overflowing. nsec_ / 100
  // truncates, toward 1601, since nsec_ is never negative.
  __int128 intervals =
      (static_cast<__int128>(sec_) - kUnixToInternal + kFileTimeToUnix) * 10'000'000 + nsec_ / 100;
  if (intervals < INT64_MIN || intervals > INT64_MAX) return std::nullopt;
  return static_cast<int64_t>(intervals);
}

Time Time::add(Duration d) const {
  // Both parts take the sign of d, so the nanosecond sum lies in (-1e9, 2e9) and one carry brings
  // it back into range.
  int64_t dsec = d.count() / kNanosPerSecond;
  int32_t nsec = nsec_ + static_cast<int32_t>(d.count() % kNanosPerSecond);
  if (nsec >= kNanosPerSecond) {
    ++dsec;
    nsec -= kNanosPerSecond;
  } else if (nsec < 0) {
    --dsec;
    nsec += kNanosPerSecond;
  }
  // Go's addSec: the seconds saturate instead of wrapping.
  const int64_t sum = wrapAdd(sec_, dsec);
  int64_t sec;
  // A sum that moved the way dsec points did not wrap. dsec of 0 leaves sec_ unchanged. The low
  // end is -INT64_MAX, not INT64_MIN.
  if ((sum > sec_) == (dsec > 0)) {
    sec = sum;
  } else if (dsec > 0) {
    sec = INT64_MAX;
  } else {
    sec = -INT64_MAX;
  }
  return Time(sec, nsec);
}

Duration Time::sub(Time u) const {
  // Go's own steps, in wrapping arithmetic: the difference is right when
  // adding it back gives this time; otherwise it saturates.
  const Duration d(wrapAdd(wrapMul(wrapSub(sec_, u.sec_), kNanosPerSecond), nsec_ - u.nsec_));
  if (u.add(d) == *this) return d;
  return before(u) ? Duration::min() : Duration::max();
}

Time Time::truncate(Duration d) const {
  if (d.count() <= 0) return *this;
  // Nanoseconds since year 1 in 128 bits. The remainder is made non-negative, so instants before
  // year 1 also round down, not toward zero.
  const __int128 total = static_cast<__int128>(sec_) * kNanosPerSecond + nsec_;
  __int128 r = total % d.count();
  if (r < 0) r += d.count();
  return add(Duration(-static_cast<int64_t>(r)));
}

// Unsigned wrapping addition of the offset, then the shift into absolute seconds.
CivilTime Time::civil(int64_t offsetSeconds) const {
  const uint64_t abs = static_cast<uint64_t>(sec_) + static_cast<uint64_t>(offsetSeconds) -
                       static_cast<uint64_t>(kAbsoluteToInternal);
  CivilTime c = civilFromAbsolute(abs);
  c.nanosecond = nsec_;
  return c;
}

// `month` must be 1 to 12; it indexes the table directly.
int daysIn(int month, int64_t year) {
  if (month == 2 && isLeap(year)) return 29;
  return kDaysBefore[month] - kDaysBefore[month - 1];
}

std::string formatRFC3339(Time t, bool utc, bool nanos) {
  std::string out;
  out.reserve(36);
  appendRFC3339(out, t, utc, nanos);
  return out;
}

Result<Time> parseRFC3339(std::string_view text) { return parseLayout(text, false); }

Result<Time> parseJSONTime(std::string_view raw) {
  // Only this exact text is null; other values must be quoted.
  if (raw == "null") return Time();
  return parseLayout(raw, true);
}

Result<std::string> formatJSONTime(Time t, bool utc) {
  // The year is taken in the same zone the text will use.
  const int64_t year = t.civil(utc ? 0 : localOffset(t)).year;
  if (year < 0 || year >= 10000) {
    return Error("Time.MarshalJSON: year outside of range [0,9999]");
  }
  return formatRFC3339(t, utc, true);
}

void appendLogStamp(std::string& out, Time t) {
  const CivilTime c = t.civil(localOffset(t));
  appendDate(out, c, '/');
  out.push_back(' ');
  appendClock(out, c, ':');
}

std::string formatLogStamp(Time t) {
  std::string out;
  out.reserve(20);
  appendLogStamp(out, t);
  return out;
}

std::string formatBackupStamp(Time t) {
  const CivilTime c = t.utc();
  std::string out;
  out.reserve(24);
  appendDate(out, c, '-');
  out.push_back('T');
  appendClock(out, c, '-');
  out.push_back('.');
  // Milliseconds, truncated: 999999999 ns prints "999".
  appendInt(out, c.nanosecond / 1000000, 3);
  return out;
}

std::string formatHTTPDate(Time t) {
  static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const CivilTime c = t.utc();
  std::string out;
  out.reserve(29);
  // civil's weekday numbering starts at Sunday, matching this table.
  out += kDays[c.weekday];
  out += ", ";
  appendInt(out, c.day, 2);
  out.push_back(' ');
  out += kMonths[c.month - 1];
  out.push_back(' ');
  appendInt(out, c.year, 4);
  out.push_back(' ');
  appendClock(out, c, ':');
  out += " GMT";
  return out;
}

namespace {

class SystemClock final : public Clock {
 public:
  // POSIX clock_gettime: realtime for the wall clock, monotonic for intervals.
  Time now() const override {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Time::unix(ts.tv_sec, ts.tv_nsec);
  }
  int64_t monoNanos() const override {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
  }
  // A private mutex and condition_variable_any whose stop-token wait returns on stop or at
  // timeout. The predicate is always false, so spurious wakeups resume the wait. True means the
  // full time passed.
  bool sleepFor(Duration d, std::stop_token stop) const override {
    if (stop.stop_requested()) return false;
    if (d.count() <= 0) return true;
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, d.chrono(), [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

const Clock& systemClock() {
  // Never destroyed: threads still running while the process exits (the
  // log's upkeep) read it after static destructors have begun.
  static const SystemClock* const clock = new SystemClock;
  return *clock;
}

void runEvery(const Clock& clock, Duration interval, std::stop_token stop,
              const std::function<void()>& fn) {
  const int64_t step = interval.count();
  // Deadlines are absolute monotonic times, so the time fn takes does not accumulate as drift.
  int64_t next = clock.monoNanos() + step;
  for (;;) {
    int64_t wait = next - clock.monoNanos();
    if (wait < 0) wait = 0;
    if (!clock.sleepFor(Duration(wait), stop)) return;
    // Checked again so fn is never started once stop is requested.
    if (stop.stop_requested()) return;
    fn();
    next += step;
    const int64_t now = clock.monoNanos();
    // Example: step 10s and fn taking 25s puts next in the past, so it becomes now + 10s and the
    // missed runs are dropped.
    if (next <= now) next = now + step;
  }
}

}  // namespace base
