/*
 * Checks base::Duration, base::Time with its RFC 3339, JSON, HTTP-date, log and FILETIME forms,
 * and two Clock implementations against Go's answers from gocases files. Row fields become numbers
 * through num and instants through at, and show prints instants in failure messages. ScopedTZ sets
 * the process's TZ and calls tzset, so local forms are checked per zone and the zone is restored
 * afterwards. The Clock tests drive base::systemClock and testsupport::ManualClock from a second
 * thread, using the manual clock's sleeper and sleep counters to order the steps.
 */
#include "base/time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/result.h"
#include "go_cases.h"
#include "support/manual_clock.h"

namespace {

using gocases::unquote;

// Go's answers for the time type (testdata/go/time/gen.go).
std::vector<std::vector<std::string>> goTime(const std::string& kind) {
  return gocases::cases(kind, "time/cases.txt");
}

int64_t num(const std::string& s) { return std::stoll(s); }

// A time from a row's Unix seconds and nanoseconds.
base::Time at(const std::string& sec, const std::string& nsec) {
  return base::Time::unix(num(sec), num(nsec));
}

std::string show(base::Time t) {
  return std::to_string(t.unixSeconds()) + "s+" + std::to_string(t.nanosecond()) + "ns";
}

// Sets TZ for the scope of a test and restores it afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const std::string& zone) {
    // The old value is copied into old_ because setenv may overwrite the buffer that getenv
    // pointed to.
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone.c_str(), 1);
    // tzset makes the C library reread TZ; without it, local conversions could keep the previous
    // zone.
    tzset();
  }
  ~ScopedTZ() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(Duration, StringMatchesGo) {
  for (const auto& row : gocases::cases("duration")) {
    base::Duration d(std::stoll(row[0]));
    EXPECT_EQ(d.toString(), unquote(row[1])) << row[0];
  }
}

TEST(Duration, RoundTruncateAndAbsMatchGo) {
  auto rounds = goTime("round");
  ASSERT_FALSE(rounds.empty());
  for (const auto& row : rounds) {
    const base::Duration d(num(row[0])), m(num(row[1]));
    EXPECT_EQ(d.round(m).count(), num(row[2])) << row[0] << " round " << row[1];
    EXPECT_EQ(d.truncate(m).count(), num(row[3])) << row[0] << " truncate " << row[1];
  }
  for (const auto& row : goTime("abs")) {
    EXPECT_EQ(base::Duration(num(row[0])).abs().count(), num(row[1])) << row[0];
  }
}

TEST(Time, ZeroIsGosZeroTime) {
  const base::Time zero;
  EXPECT_TRUE(zero.isZero());
  // The first flag is true here and in the UTC test and false in the local one; the zero time
  // prints as year one.
  EXPECT_EQ(base::formatRFC3339(zero, true, true), "0001-01-01T00:00:00Z");
  EXPECT_FALSE(base::Time::unix(0, 0).isZero());  // the Unix epoch is a time like any other
  // The zero Time sits at Unix second -62135596800, so isZero is not the same as a zero Unix
  // count.
  EXPECT_EQ(base::Time::unix(-62135596800, 0), zero);
}

TEST(Time, ParseMatchesGo) {
  auto rows = goTime("parse");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const std::string in = unquote(row[0]);
    auto got = base::parseRFC3339(in);
    if (row[1] == "error") {
      ASSERT_FALSE(got.ok()) << in;
      // Error messages must equal Go's word for word, not merely fail.
      EXPECT_EQ(got.error().message(), unquote(row[2])) << in;
      continue;
    }
    ASSERT_TRUE(got.ok()) << in << ": " << got.error().message();
    EXPECT_EQ(*got, at(row[2], row[3])) << in << " gave " << show(*got);
    EXPECT_EQ(base::formatRFC3339(*got, true, true), unquote(row[4])) << in;
  }
}

TEST(Time, JSONValuesMatchGo) {
  for (const auto& row : goTime("json")) {
    const std::string raw = unquote(row[0]);
    auto got = base::parseJSONTime(raw);
    if (row[1] == "error") {
      ASSERT_FALSE(got.ok()) << raw;
      EXPECT_EQ(got.error().message(), unquote(row[2])) << raw;
    } else {
      ASSERT_TRUE(got.ok()) << raw << ": " << got.error().message();
      EXPECT_EQ(*got, at(row[2], row[3])) << raw;
    }
  }
  for (const auto& row : goTime("marshal")) {
    auto got = base::formatJSONTime(at(row[0], row[1]), true);
    if (row[2] == "error") {
      ASSERT_FALSE(got.ok()) << row[0];
      EXPECT_EQ(got.error().message(), unquote(row[3])) << row[0];
    } else {
      ASSERT_TRUE(got.ok()) << row[0];
      // formatJSONTime returns the text without quotes; they are added here to compare with Go's
      // JSON.
      EXPECT_EQ("\"" + *got + "\"", unquote(row[3])) << row[0];
    }
  }
}

TEST(Time, UTCFormsAndFieldsMatchGo) {
  // A zone with a half-hour offset, so any form that read the local zone would show it.
  ScopedTZ tz("Asia/Kolkata");  // must not matter
  auto rows = goTime("utc");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const base::Time t = at(row[0], row[1]);
    const std::string name = row[0] + "s+" + row[1] + "ns";
    EXPECT_EQ(t.unixSeconds(), num(row[0])) << name;
    EXPECT_EQ(base::formatRFC3339(t, true, false), unquote(row[2])) << name;
    EXPECT_EQ(base::formatRFC3339(t, true, true), unquote(row[3])) << name;
    EXPECT_EQ(base::formatBackupStamp(t), unquote(row[4])) << name;
    EXPECT_EQ(base::formatHTTPDate(t), unquote(row[5])) << name;
    const base::CivilTime c = t.utc();
    EXPECT_EQ(c.year, num(row[6])) << name;
    EXPECT_EQ(c.month, num(row[7])) << name;
    EXPECT_EQ(c.day, num(row[8])) << name;
    EXPECT_EQ(c.hour, num(row[9])) << name;
    EXPECT_EQ(c.minute, num(row[10])) << name;
    EXPECT_EQ(c.second, num(row[11])) << name;
    EXPECT_EQ(c.weekday, num(row[12])) << name;
    EXPECT_EQ(t.unixNano(), num(row[13])) << name;
    EXPECT_EQ(t.isZero(), row[14] == "true") << name;
  }
}

TEST(Time, LocalFormsMatchGo) {
  auto rows = goTime("local");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    // Set per row and restored at the end of each iteration, so no row's zone leaks into later
    // rows or tests.
    ScopedTZ tz(row[0]);
    const base::Time t = at(row[1], row[2]);
    const std::string name = row[0] + " " + row[1] + "s+" + row[2] + "ns";
    EXPECT_EQ(base::formatRFC3339(t, false, false), unquote(row[3])) << name;
    EXPECT_EQ(base::formatRFC3339(t, false, true), unquote(row[4])) << name;
    EXPECT_EQ(base::formatLogStamp(t), unquote(row[5])) << name;
    // The local form reads back to the same instant when its offset holds
    // whole minutes and its year has four digits.
    const int offset = base::localOffset(t);
    const int64_t year = t.civil(offset).year;
    // For example, an offset of 19800 seconds gives 19800 % 60 == 0 and is checked, while 4075
    // seconds leaves 55 and is skipped.
    if (offset % 60 == 0 && year >= 0 && year <= 9999) {
      auto back = base::parseRFC3339(unquote(row[4]));
      ASSERT_TRUE(back.ok()) << name << ": " << back.error().message();
      EXPECT_EQ(*back, t) << name;
    }
  }
}

TEST(Time, DateCarriesOverAsGosDoes) {
  for (const auto& row : goTime("date")) {
    // Fields outside their usual range carry into the next larger field, and the result must be
    // the instant Go gives.
    const base::Time t = base::Time::date(num(row[0]), num(row[1]), num(row[2]), num(row[3]),
                                          num(row[4]), num(row[5]), num(row[6]));
    EXPECT_EQ(t, at(row[7], row[8])) << row[0] << "-" << row[1] << "-" << row[2] << " " << row[3]
                                     << ":" << row[4] << ":" << row[5] << " gave " << show(t);
  }
}

TEST(Time, AddSaturatesAsGosDoes) {
  auto rows = goTime("add");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    // add stops at the ends of the representable range instead of wrapping, as the expected rows
    // show.
    const base::Time t = at(row[0], row[1]).add(base::Duration(num(row[2])));
    EXPECT_EQ(t, at(row[3], row[4]))
        << row[0] << "s+" << row[1] << "ns + " << row[2] << " gave " << show(t);
  }
}

TEST(Time, SubSaturatesAsGosDoes) {
  auto rows = goTime("sub");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const base::Time a = at(row[0], row[1]), b = at(row[2], row[3]);
    const std::string name = show(a) + " - " + show(b);
    EXPECT_EQ(a.sub(b).count(), num(row[4])) << name;
    EXPECT_EQ(a.before(b), row[5] == "true") << name;
    EXPECT_EQ(a.equal(b), row[6] == "true") << name;
  }
}

TEST(Time, TruncateMatchesGo) {
  for (const auto& row : goTime("truncate")) {
    const base::Time t = at(row[0], row[1]).truncate(base::Duration(num(row[2])));
    EXPECT_EQ(t, at(row[3], row[4])) << row[0] << "s+" << row[1] << "ns by " << row[2];
  }
}

TEST(Time, FileTimeMatchesGo) {
  auto rows = goTime("filetime");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const base::Time t = base::Time::fromFileTime(num(row[0]));
    EXPECT_EQ(t, at(row[1], row[2])) << row[0];
    EXPECT_EQ(t.fileTime(), num(row[0])) << row[0];  // and back
  }
  // Instants beyond the reach of FILETIME have none.
  EXPECT_FALSE(base::Time::unix(1'000'000'000'000, 0).fileTime().has_value());
  EXPECT_FALSE(base::Time::unix(-1'000'000'000'000, 0).fileTime().has_value());
}

TEST(Clock, SystemClockMovesAndStopsSleeping) {
  const base::Clock& c = base::systemClock();
  int64_t m0 = c.monoNanos();
  EXPECT_GT(c.now().unixSeconds(), 1600000000);
  std::stop_source stop;
  // sleepFor answers true when the whole sleep ran and false when a stop ended it.
  EXPECT_TRUE(c.sleepFor(std::chrono::milliseconds(1), stop.get_token()));
  // One millisecond is 1000000 nanoseconds, so the monotonic clock must have moved at least the
  // time slept.
  EXPECT_GE(c.monoNanos() - m0, 1000000);
  stop.request_stop();
  // Because the stop is already requested, the hour-long sleep returns false at once; otherwise
  // the test would hang.
  EXPECT_FALSE(c.sleepFor(std::chrono::hours(1), stop.get_token()));
  // A stop requested while sleeping ends the sleep.
  std::stop_source stop2;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop2.request_stop();
  });
  EXPECT_FALSE(c.sleepFor(std::chrono::hours(1), stop2.get_token()));
}

TEST(Clock, ManualClockWakesSleepersWhenAdvanced) {
  using testsupport::ManualClock;
  // Sleeps block until the clock is advanced; wall time starts at Unix second 1000 and the
  // monotonic count at 0.
  ManualClock clock(ManualClock::Sleep::Blocks, base::Time::unix(1000, 0), 0);
  std::atomic<int> woke{0};
  std::jthread loop([&](std::stop_token st) {
    while (clock.sleepFor(std::chrono::seconds(10), st)) ++woke;
  });
  // Waits until the loop is inside its first sleep, so the advances below count toward that
  // sleep's ten seconds.
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(std::chrono::seconds(9));
  // Nine of the ten seconds have passed, so the sleeper is still blocked.
  EXPECT_EQ(woke.load(), 0);
  clock.advance(std::chrono::seconds(1));
  // Waiting for the second sleep to start ensures the loop has incremented woke after the first
  // one.
  clock.waitForSleeps(2);
  // The first sleep ended; the loop sleeps again.
  EXPECT_EQ(woke.load(), 1);
  // Both clocks moved by the ten seconds advanced: 1000 + 10 = 1010 wall seconds and 10 *
  // 1000000000 monotonic nanoseconds.
  EXPECT_EQ(clock.now().unixSeconds(), 1010);
  EXPECT_EQ(clock.monoNanos(), 10000000000);
  clock.setNow(base::Time::unix(5, 0));
  EXPECT_EQ(clock.now().unixSeconds(), 5);
  EXPECT_EQ(clock.monoNanos(), 10000000000);
  // The stop ends the blocked sleep with false, so the loop exits and join returns, leaving no
  // sleeper.
  loop.request_stop();
  loop.join();
  EXPECT_EQ(clock.sleepers(), 0);
}

TEST(Clock, ManualClockReturningSleepsCountAndStop) {
  testsupport::ManualClock clock;
  std::stop_source stop;
  EXPECT_TRUE(clock.sleepFor(std::chrono::hours(1), stop.get_token()));
  EXPECT_EQ(clock.now(), testsupport::ManualClock::kStart);  // time did not move
  stop.request_stop();
  EXPECT_FALSE(clock.sleepFor(std::chrono::hours(1), stop.get_token()));
  EXPECT_EQ(clock.sleeps(), 2);
  clock.setStepOnRead(std::chrono::seconds(1));
  EXPECT_EQ(clock.monoNanos(), testsupport::ManualClock::kMonoStart);
  // With a step set, each monoNanos read returns the current count and then advances it by one
  // second.
  EXPECT_EQ(clock.monoNanos(), testsupport::ManualClock::kMonoStart + 1'000'000'000);
}

}  // namespace
