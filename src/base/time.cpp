#include "base/time.h"

#include <time.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/error.h"
#include "base/result.h"

namespace base {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
};

Civil civilFromSeconds(int64_t secs) {
  int64_t days = floorDiv(secs, 86400);
  int64_t rem = secs - days * 86400;
  int64_t z = days + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Civil c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  return c;
}

bool isLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int daysIn(int month, int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeap(year)) return 29;
  return kDays[month - 1];
}

// The local offset from UTC, in seconds, at `secs`.
int localOffset(int64_t secs) {
  time_t t = static_cast<time_t>(secs);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

void appendInt(std::string& out, int64_t v, int width) {
  if (v < 0) {
    out.push_back('-');
    v = -v;
  }
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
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

void appendDate(std::string& out, const Civil& c, char sep) {
  appendTriple(out, c.year, 4, c.month, c.day, sep);
}

void appendClock(std::string& out, const Civil& c, char sep) {
  appendTriple(out, c.hour, 2, c.minute, c.second, sep);
}

// The time package's own quoting in parse errors.
std::string timeQuote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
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

constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";

Error parseError(std::string_view value, std::string_view layoutElem, std::string_view valueElem) {
  return Error("parsing time " + timeQuote(value) + " as " + timeQuote(kLayout) +
               ": cannot parse " + timeQuote(valueElem) + " as " + timeQuote(layoutElem));
}

Error rangeError(std::string_view value, std::string_view what) {
  return Error("parsing time " + timeQuote(value) + ": " + std::string(what) + " out of range");
}

bool isDigit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Go's getnum: one or two digits (exactly two when `fixed`).
bool getnum(std::string_view& s, bool fixed, int& v) {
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

}  // namespace

std::string Duration::toString() const {
  char buf[32];
  size_t n = writeTo(buf);
  return std::string(buf, n);
}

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
      buf[--w] = '\xB5';  // U+00B5 MICRO SIGN
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    u = fmtFrac(u, prec);
    fmtInt(u);
  } else {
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

int64_t Time::unixSeconds() const { return floorDiv(unixNanos, kNanosPerSecond); }

std::string formatRFC3339(Time t, bool utc, bool nanos) {
  int64_t secs = t.unixSeconds();
  int64_t frac = t.unixNanos - secs * kNanosPerSecond;
  int offset = utc ? 0 : localOffset(secs);
  Civil c = civilFromSeconds(secs + offset);
  std::string out;
  out.reserve(36);
  appendDate(out, c, '-');
  out.push_back('T');
  appendClock(out, c, ':');
  if (nanos && frac != 0) {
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
  } else {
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
  return out;
}

Result<Time> parseRFC3339(std::string_view text) {
  std::string_view v = text;
  // Year: four digits.
  if (v.size() < 4) return parseError(text, "2006", v);
  int64_t year = 0;
  for (size_t k = 0; k < 4; ++k) {
    if (!isDigit(v, k)) return parseError(text, "2006", v);
    year = year * 10 + (v[k] - '0');
  }
  v.remove_prefix(4);
  auto literal = [&](char c) { return !v.empty() && v[0] == c; };
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t nsec = 0;
  std::string_view hold;
  if (!literal('-')) return parseError(text, "-", v);
  v.remove_prefix(1);
  hold = v;
  if (!getnum(v, true, month)) return parseError(text, "01", hold);
  if (month <= 0 || month > 12) return rangeError(text, "month");
  if (!literal('-')) return parseError(text, "-", v);
  v.remove_prefix(1);
  hold = v;
  if (!getnum(v, true, day)) return parseError(text, "02", hold);
  if (!literal('T')) return parseError(text, "T", v);
  v.remove_prefix(1);
  hold = v;
  if (!getnum(v, false, hour)) return parseError(text, "15", hold);
  if (hour >= 24) return rangeError(text, "hour");
  if (!literal(':')) return parseError(text, ":", v);
  v.remove_prefix(1);
  hold = v;
  if (!getnum(v, true, minute)) return parseError(text, "04", hold);
  if (minute >= 60) return rangeError(text, "minute");
  if (!literal(':')) return parseError(text, ":", v);
  v.remove_prefix(1);
  hold = v;
  if (!getnum(v, true, second)) return parseError(text, "05", hold);
  if (second >= 60) return rangeError(text, "second");
  // A fraction is accepted even though the layout has none.
  if (v.size() >= 2 && (v[0] == '.' || v[0] == ',') && isDigit(v, 1)) {
    size_t n = 2;
    while (n < v.size() && isDigit(v, n)) ++n;
    size_t nbytes = n > 10 ? 10 : n;
    for (size_t k = 1; k < nbytes; ++k) nsec = nsec * 10 + (v[k] - '0');
    for (size_t k = nbytes; k < 10; ++k) nsec *= 10;
    v.remove_prefix(n);
  }
  hold = v;
  int64_t offset = 0;
  if (literal('Z')) {
    v.remove_prefix(1);
  } else {
    if (v.size() < 6 || v[3] != ':') return parseError(text, "Z07:00", hold);
    char sign = v[0];
    std::string_view hh = v.substr(1, 2), mm = v.substr(4, 2);
    v.remove_prefix(6);
    int h = 0, m = 0;
    if (!getnum(hh, true, h) || !getnum(mm, true, m)) return parseError(text, "Z07:00", v);
    offset = (h * 60 + m) * 60;
    if (sign == '-') {
      offset = -offset;
    } else if (sign != '+') {
      return parseError(text, "Z07:00", v);
    }
  }
  if (!v.empty()) {
    return Error("parsing time " + timeQuote(text) + ": extra text: " + timeQuote(v));
  }
  if (day < 1 || day > daysIn(month, year)) return rangeError(text, "day");
  int64_t secs =
      daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  // Our instants are int64 nanoseconds: about the years 1678 to 2262.
  int64_t nanos = 0;
  if (__builtin_mul_overflow(secs, kNanosPerSecond, &nanos) ||
      __builtin_add_overflow(nanos, nsec, &nanos)) {
    return Error("parsing time " + timeQuote(text) + ": out of range");
  }
  return Time{nanos};
}

void appendLogStamp(std::string& out, Time t) {
  int64_t secs = t.unixSeconds();
  Civil c = civilFromSeconds(secs + localOffset(secs));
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
  int64_t secs = t.unixSeconds();
  int64_t millis = (t.unixNanos - secs * kNanosPerSecond) / 1000000;
  Civil c = civilFromSeconds(secs);
  std::string out;
  out.reserve(24);
  appendDate(out, c, '-');
  out.push_back('T');
  appendClock(out, c, '-');
  out.push_back('.');
  appendInt(out, millis, 3);
  return out;
}

namespace {

class SystemClock final : public Clock {
 public:
  Time now() const override {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Time{static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec};
  }
  int64_t monoNanos() const override {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
  }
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

// ManualClock.

ManualClock::ManualClock(Time start, int64_t monoStart) : now_(start), mono_(monoStart) {}

Time ManualClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

int64_t ManualClock::monoNanos() const {
  std::lock_guard lock(mu_);
  return mono_;
}

bool ManualClock::sleepFor(Duration d, std::stop_token stop) const {
  std::unique_lock lock(mu_);
  int64_t deadline = mono_ + d.count();
  ++sleepers_;
  cv_.notify_all();
  bool reached = cv_.wait(lock, stop, [&] { return mono_ >= deadline; });
  --sleepers_;
  cv_.notify_all();
  return reached && !stop.stop_requested();
}

void ManualClock::advance(Duration d) {
  {
    std::lock_guard lock(mu_);
    now_ = now_ + d;
    mono_ += d.count();
  }
  cv_.notify_all();
}

void ManualClock::setNow(Time t) {
  {
    std::lock_guard lock(mu_);
    now_ = t;
  }
  cv_.notify_all();
}

int ManualClock::sleepers() const {
  std::lock_guard lock(mu_);
  return sleepers_;
}

bool ManualClock::waitForSleepers(int n, Duration timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout.chrono(), [&] { return sleepers_ >= n; });
}

void runEvery(const Clock& clock, Duration interval, std::stop_token stop,
              const std::function<void()>& fn) {
  const int64_t step = interval.count();
  int64_t next = clock.monoNanos() + step;
  for (;;) {
    int64_t wait = next - clock.monoNanos();
    if (wait < 0) wait = 0;
    if (!clock.sleepFor(Duration(wait), stop)) return;
    if (stop.stop_requested()) return;
    fn();
    next += step;
    const int64_t now = clock.monoNanos();
    if (next <= now) next = now + step;
  }
}

}  // namespace base
