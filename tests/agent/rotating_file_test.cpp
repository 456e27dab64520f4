#include "agent/rotating_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "support/gunzip.h"
#include "support/manual_clock.h"
#include "support/test_support.h"

namespace agent {
namespace {

namespace fs = std::filesystem;
using testsupport::gunzip;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// 2026-03-04 05:06:07.089 UTC.
const base::Time kT0 = base::Time::fromUnixNano(1772600767089000000);
constexpr int64_t kDay = 24LL * 3600 * 1'000'000'000;

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class RotatingFileTest : public ::testing::Test {
 protected:
  RotatingFileOptions options(int64_t maxSize) {
    RotatingFileOptions o;
    o.filename = dir_.path() + "/agent.log";
    o.maxSize = maxSize;
    o.clock = &clock_;
    return o;
  }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  TempDir dir_;
  testsupport::ManualClock clock_{kT0};
};

TEST_F(RotatingFileTest, NewFileIsOwnerOnly) {
  RotatingFile f(options(1000));
  ASSERT_TRUE(f.append("one\n").ok());
  EXPECT_EQ(readFile(path("agent.log")), "one\n");
  EXPECT_EQ(modeOf(path("agent.log")), 0600u);
}

TEST_F(RotatingFileTest, AppendsToExistingContentAndReopensAfterClose) {
  writeFile(path("agent.log"), "old\n");
  ::chmod(path("agent.log").c_str(), 0640);
  RotatingFile f(options(1000));
  ASSERT_TRUE(f.append("new\n").ok());
  f.close();
  ASSERT_TRUE(f.append("after close\n").ok());
  EXPECT_EQ(readFile(path("agent.log")), "old\nnew\nafter close\n");
  EXPECT_EQ(modeOf(path("agent.log")), 0640u);
}

TEST_F(RotatingFileTest, RotatesWhenALineWouldNotFitAndCompressesTheBackup) {
  RotatingFile f(options(10));
  ASSERT_TRUE(f.append("12345\n").ok());
  ASSERT_TRUE(f.append("678\n").ok());  // 10 bytes: still fits
  ASSERT_TRUE(f.append("x\n").ok());    // would pass 10
  f.waitForUpkeep();
  EXPECT_EQ(names(dir_.path()),
            (std::vector<std::string>{"agent-2026-03-04T05-06-07.089.log.gz", "agent.log"}));
  EXPECT_EQ(readFile(path("agent.log")), "x\n");
  EXPECT_EQ(gunzip(path("agent-2026-03-04T05-06-07.089.log.gz")), "12345\n678\n");
  EXPECT_EQ(modeOf(path("agent-2026-03-04T05-06-07.089.log.gz")), 0600u);
  EXPECT_EQ(modeOf(path("agent.log")), 0600u);
}

TEST_F(RotatingFileTest, FullExistingFileRotatesAtFirstWrite) {
  writeFile(path("agent.log"), "123456789");
  RotatingFile f(options(10));
  ASSERT_TRUE(f.append("ab").ok());  // 9 + 2 would pass 10
  f.waitForUpkeep();
  EXPECT_EQ(readFile(path("agent.log")), "ab");
  EXPECT_EQ(gunzip(path("agent-2026-03-04T05-06-07.089.log.gz")), "123456789");
}

// The first write after opening an existing file rotates by the same rule as
// the later ones: only when it would pass the size.
TEST_F(RotatingFileTest, FirstWriteThatFillsAnExistingFileExactlyDoesNotRotate) {
  writeFile(path("agent.log"), "123456789");
  RotatingFile f(options(10));
  ASSERT_TRUE(f.append("a").ok());  // 9 + 1 reaches 10, does not pass it
  f.waitForUpkeep();
  EXPECT_EQ(names(dir_.path()), std::vector<std::string>{"agent.log"});
  EXPECT_EQ(readFile(path("agent.log")), "123456789a");
}

TEST_F(RotatingFileTest, RefusesAWriteLongerThanAFile) {
  RotatingFile f(options(4));
  auto r = f.append("12345");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "write length 5 exceeds maximum file size 4");
  EXPECT_FALSE(fs::exists(path("agent.log")));
}

// A batch of lines longer than a file goes in whole lines, a file's worth at
// a time; only a line longer than a file is lost.
TEST_F(RotatingFileTest, BatchLongerThanAFileLosesOnlyItsOverlongLine) {
  RotatingFileOptions o = options(10);
  o.compress = false;
  RotatingFile f(o);
  f.write("ab\ncd\n0123456789abc\nef\ngh\n");
  f.waitForUpkeep();
  std::string all;
  for (const auto& n : names(dir_.path())) all += readFile(path(n)) + "|";
  // The backup sorts before "agent.log"; each file holds whole lines.
  EXPECT_EQ(all, "ab\ncd\n|ef\ngh\n|") << all;
}

// Makes a backup file `nanosAgo` before kT0; returns its name.
std::string makeBackup(RotatingFile& f, int64_t nanosAgo) {
  const std::string p = f.backupName(kT0.add(base::Duration(-nanosAgo)));
  writeFile(p, "backup\n");
  return fs::path(p).filename().string();
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(RotatingFileTest, KeepsTheNewestFiveBackups) {
  RotatingFile f(options(1000));
  std::vector<std::string> made;
  for (int day = 7; day >= 1; --day) made.push_back(makeBackup(f, day * kDay));
  // made[6] is the newest; its stale compressed copy counts with it as one.
  writeFile(path(made[6] + ".gz"), "stale");
  ASSERT_TRUE(f.append("line\n").ok());  // the first open runs the upkeep
  f.waitForUpkeep();
  EXPECT_EQ(names(dir_.path()), sorted({made[2] + ".gz", made[3] + ".gz", made[4] + ".gz",
                                        made[5] + ".gz", made[6] + ".gz", "agent.log"}));
  EXPECT_EQ(gunzip(path(made[6] + ".gz")), "backup\n");
}

TEST_F(RotatingFileTest, RemovesBackupsOlderThanThirtyDays) {
  RotatingFile f(options(1000));
  const std::string fresh = makeBackup(f, 29 * kDay);
  makeBackup(f, 30 * kDay + 1);
  makeBackup(f, 400 * kDay);
  // Names that are not backups of this file are left alone, however old.
  const std::vector<std::string> others{"agent-2020-01-01T00-00-00.000.txt",
                                        "agent-2026-13-01T00-00-00.000.log", "agent-x.log",
                                        "other-2020-01-01T00-00-00.000.log"};
  for (const auto& o : others) writeFile(path(o), "x");
  fs::create_directory(path("agent-2020-01-02T00-00-00.000.log"));
  ASSERT_TRUE(f.append("line\n").ok());
  f.waitForUpkeep();
  std::vector<std::string> want = others;
  want.push_back(fresh + ".gz");
  want.push_back("agent-2020-01-02T00-00-00.000.log");
  want.push_back("agent.log");
  EXPECT_EQ(names(dir_.path()), sorted(want));
}

TEST_F(RotatingFileTest, BackupNames) {
  RotatingFile f(options(1000));
  EXPECT_EQ(f.backupName(kT0), dir_.path() + "/agent-2026-03-04T05-06-07.089.log");
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {
      {"agent-2026-03-04T05-06-07.089.log", true},  {"agent-2024-02-29T23-59-59.999.log", true},
      {"agent-2023-02-29T00-00-00.000.log", false},  // not a leap year
      {"agent-2026-03-04T24-00-00.000.log", false}, {"agent-2026-03-04T05-06-07.89.log", false},
      {"agent-2026-03-04T05-06-07.089.txt", false}, {"agent-2026-03-04 05-06-07.089.log", false},
      {"agent2026-03-04T05-06-07.089.log", false},  {"agent.log", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Time t;
    EXPECT_EQ(f.backupTime(c.name, t), c.ok);
  }
  base::Time t;
  ASSERT_TRUE(f.backupTime("agent-2026-03-04T05-06-07.089.log", t));
  EXPECT_EQ(t, kT0);
}

// Rotations faster than the compression: a compression whose backup the
// newer rotations make due for removal is given up (its partial copy
// removed) and the next pass removes it first; in the end the newest five
// backups are there, each compressed whole.
TEST_F(RotatingFileTest, RotationsFasterThanCompressionEndWithFiveWholeBackups) {
  RotatingFile f(options(1 << 20));
  std::vector<std::string> contents;
  for (int i = 0; i < 12; ++i) {
    std::string text;
    for (int line = 0; text.size() < (1u << 20) - 200; ++line) {
      text += "file " + std::to_string(i) + " line " + std::to_string(line * 7919 % 100003) + "\n";
    }
    ASSERT_TRUE(f.append(text).ok());
    contents.push_back(text);
    clock_.advance(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(f.append("last\n").ok());
  f.waitForUpkeep();
  std::vector<std::string> want;
  // Content i went to a backup at the next write, 1 ms later; the last
  // one is still in the file, with the line after it.
  for (int i = 6; i < 11; ++i) {
    const base::Time at = kT0.add(base::kMillisecond * (i + 1));
    want.push_back(fs::path(f.backupName(at)).filename().string() + ".gz");
  }
  want.push_back("agent.log");
  ASSERT_EQ(names(dir_.path()), sorted(want));
  for (int i = 6; i < 11; ++i) {
    EXPECT_EQ(gunzip(path(want[static_cast<size_t>(i - 6)])), contents[static_cast<size_t>(i)])
        << i;
  }
  EXPECT_EQ(readFile(path("agent.log")), contents[11] + "last\n");
}

// The upkeep thread runs at a lower priority than the threads that log.
TEST_F(RotatingFileTest, UpkeepThreadIsNiced) {
  RotatingFile f(options(1000));
  ASSERT_TRUE(f.append("line\n").ok());
  f.waitForUpkeep();
  bool found = false;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    std::string stat = readFile(e.path().string() + "/stat");
    // The fields after the command's closing parenthesis: the nice value is
    // the 17th of them.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 17 && rest >> field; ++i) {
    }
    if (field == "10") found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(RotatingFileTest, LogSinkDropsWhatCannotBeWritten) {
  RotatingFile f(options(8));
  f.write("0123456789\n");  // too long: dropped, no file
  f.write("short\n");
  EXPECT_EQ(readFile(path("agent.log")), "short\n");
}

}  // namespace
}  // namespace agent
