#include "base/time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/result.h"
#include "go_cases.h"

namespace {

using gocases::unquote;

// Sets TZ for the scope of a test and restores it afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const std::string& zone) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone.c_str(), 1);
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

TEST(Time, RFC3339AndLogStampMatchGo) {
  for (const auto& row : gocases::cases("rfc3339")) {
    ASSERT_EQ(row.size(), 5u);
    ScopedTZ tz(row[0]);
    base::Time t{std::stoll(row[1])};
    bool utc = row[0] == "UTC";
    EXPECT_EQ(base::formatRFC3339(t, utc, false), unquote(row[2])) << row[0] << " " << row[1];
    EXPECT_EQ(base::formatRFC3339(t, utc, true), unquote(row[3])) << row[0] << " " << row[1];
    EXPECT_EQ(base::formatLogStamp(t), unquote(row[4])) << row[0] << " " << row[1];
    // The same instant written in UTC reads back whole.
    auto back = base::parseRFC3339(base::formatRFC3339(t, true, true));
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->unixNanos, t.unixNanos);
    // And so does the local form.
    auto local = base::parseRFC3339(unquote(row[3]));
    ASSERT_TRUE(local.ok()) << local.error().message();
    EXPECT_EQ(local->unixNanos, t.unixNanos) << row[3];
  }
}

TEST(Time, UTCFormatIgnoresTheZone) {
  ScopedTZ tz("Asia/Kolkata");
  EXPECT_EQ(base::formatRFC3339(base::Time{0}, true, false), "1970-01-01T00:00:00Z");
}

TEST(Time, BackupStampMatchesGo) {
  ScopedTZ tz("Asia/Kolkata");  // must not matter
  for (const auto& row : gocases::cases("backup")) {
    EXPECT_EQ(base::formatBackupStamp(base::Time{std::stoll(row[0])}), unquote(row[1])) << row[0];
  }
}

TEST(Time, ParseMatchesGo) {
  for (const auto& row : gocases::cases("parse")) {
    ASSERT_EQ(row.size(), 3u);
    std::string in = unquote(row[0]);
    auto got = base::parseRFC3339(in);
    // Go's time reaches years our int64 nanoseconds do not (its UnixNano
    // then wraps); those are out-of-range errors here.
    bool outOfRange = in.rfind("0000-", 0) == 0 || in.rfind("9999-", 0) == 0;
    if (outOfRange) {
      ASSERT_FALSE(got.ok()) << in;
      EXPECT_EQ(got.error().message(), "parsing time \"" + in + "\": out of range");
      continue;
    }
    if (row[1] == "ok") {
      ASSERT_TRUE(got.ok()) << in << ": " << got.error().message();
      EXPECT_EQ(got->unixNanos, std::stoll(row[2])) << in;
    } else {
      ASSERT_FALSE(got.ok()) << in;
      EXPECT_EQ(got.error().message(), unquote(row[2])) << in;
    }
  }
}

TEST(Time, UnixSecondsFloors) {
  EXPECT_EQ(base::Time{-1}.unixSeconds(), -1);
  EXPECT_EQ(base::Time{1999999999}.unixSeconds(), 1);
  EXPECT_EQ(base::Time::fromUnixSeconds(5).unixNanos, 5000000000);
  EXPECT_EQ((base::Time{10} + base::Duration(5)).unixNanos, 15);
  EXPECT_EQ((base::Time{10} - base::Time{4}).count(), 6);
}

TEST(Clock, SystemClockMovesAndStopsSleeping) {
  const base::Clock& c = base::systemClock();
  int64_t m0 = c.monoNanos();
  EXPECT_GT(c.now().unixSeconds(), 1600000000);
  std::stop_source stop;
  EXPECT_TRUE(c.sleepFor(std::chrono::milliseconds(1), stop.get_token()));
  EXPECT_GE(c.monoNanos() - m0, 1000000);
  stop.request_stop();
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
  base::ManualClock clock(base::Time::fromUnixSeconds(1000));
  std::atomic<int> woke{0};
  std::jthread loop([&](std::stop_token st) {
    while (clock.sleepFor(std::chrono::seconds(10), st)) ++woke;
  });
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(std::chrono::seconds(9));
  EXPECT_EQ(woke.load(), 0);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(clock.waitForSleepers(1));
  // The first sleep ended; the loop sleeps again.
  while (woke.load() == 0) std::this_thread::yield();
  EXPECT_EQ(woke.load(), 1);
  EXPECT_EQ(clock.now().unixSeconds(), 1010);
  EXPECT_EQ(clock.monoNanos(), 10000000000);
  clock.setNow(base::Time::fromUnixSeconds(5));
  EXPECT_EQ(clock.now().unixSeconds(), 5);
  EXPECT_EQ(clock.monoNanos(), 10000000000);
  loop.request_stop();
  loop.join();
  EXPECT_EQ(clock.sleepers(), 0);
}

}  // namespace
