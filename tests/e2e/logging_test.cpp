// The agent's log file: owner-only, the line prefix, rotation with
// compression, and retention.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "e2e_common.h"
#include "support/gunzip.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::gunzip;

// "2006-01-02T15-04-05.000" in UTC for a time in seconds.
std::string backupStamp(time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S.000", &tm);
  return buf;
}

TEST(LogFile, RotatesAFullFileCompressesItAndWritesLocalTimePrefixes) {
  Scratch s;
  writeFile(s.file("policy.json"), kPolicy);
  const std::string dir = s.programData() + "/Pelagrin";
  fs::create_directories(dir);
  // Nearly 10 MiB from an earlier run: the first line no longer fits.
  const std::string earlier(10 * 1024 * 1024 - 10, 'e');
  writeFile(dir + "/agent.log", earlier);
  // A backup from long ago and one that is recent.
  const time_t now = ::time(nullptr);
  const std::string old = "agent-" + backupStamp(now - 40 * 86400) + ".log.gz";
  const std::string recent = "agent-" + backupStamp(now - 86400) + ".log.gz";
  writeFile(dir + "/" + old, "old");
  writeFile(dir + "/" + recent, "recent");

  const time_t before = ::time(nullptr);
  // Local time five hours ahead of UTC.
  AgentProcess agent(s, agentArgs(s.file("policy.json"), freePort()), {{"TZ", "PLG-5"}});
  ASSERT_TRUE(waitListening(agent)) << agent.stderrText();
  agent.signal(SIGTERM);
  EXPECT_EQ(agent.waitExit(), 0);
  const time_t after = ::time(nullptr);

  // Backups: the earlier file, compressed and named by the UTC time of the
  // rotation; the recent one kept; the old one removed.
  std::vector<std::string> rotated;
  bool recentKept = false;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(name, old);
    if (name == recent) {
      recentKept = true;
    } else if (name != "agent.log") {
      rotated.push_back(name);
    }
  }
  EXPECT_TRUE(recentKept);
  ASSERT_EQ(rotated.size(), 1u);
  const std::regex backupName(R"(agent-(\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2})\.\d{3}\.log\.gz)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(rotated[0], m, backupName)) << rotated[0];
  std::string stamp = m[1];
  EXPECT_TRUE(stamp >= backupStamp(before).substr(0, 19) &&
              stamp <= backupStamp(after).substr(0, 19))
      << stamp;
  EXPECT_EQ(gunzip(dir + "/" + rotated[0]), earlier);

  // The new file: owner-only, every line with the local date and time.
  struct stat st {};
  ASSERT_EQ(::stat(s.logFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = readFile(s.logFile());
  const std::regex line(R"((\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2}) (.*))");
  size_t count = 0;
  for (const auto& l : stripPrefixes(text)) {
    EXPECT_EQ(l.rfind("NO PREFIX: ", 0), std::string::npos) << l;
    ++count;
  }
  EXPECT_GE(count, 3u);
  ASSERT_TRUE(std::regex_search(text, m, line));
  struct tm tm {};
  tm.tm_year = std::stoi(m[1]) - 1900;
  tm.tm_mon = std::stoi(m[2]) - 1;
  tm.tm_mday = std::stoi(m[3]);
  tm.tm_hour = std::stoi(m[4]);
  tm.tm_min = std::stoi(m[5]);
  tm.tm_sec = std::stoi(m[6]);
  const time_t asUTC = timegm(&tm);
  const time_t stampTime = asUTC - 5 * 3600;  // the prefix is UTC+5
  EXPECT_GE(stampTime, before - 1);
  EXPECT_LE(stampTime, after + 1);
  EXPECT_EQ(m[7], "[startup] logging to " + s.logFile());
}

TEST(LogFile, ExistingContentIsAppendedTo) {
  Scratch s;
  writeFile(s.file("policy.json"), kPolicy);
  fs::create_directories(s.programData() + "/Pelagrin");
  writeFile(s.logFile(), "2000/01/01 00:00:00 from before\n");
  AgentProcess agent(s, agentArgs(s.file("policy.json"), freePort()));
  ASSERT_TRUE(waitListening(agent));
  agent.signal(SIGINT);
  EXPECT_EQ(agent.waitExit(), 0);
  auto lines = agent.logLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "from before");
  EXPECT_EQ(lines[1], "[startup] logging to " + s.logFile());
  EXPECT_EQ(lines.back(), "[shutdown] complete");
}

TEST(LogFile, FolderThatCannotBeMadeLeavesTheLogOnStandardError) {
  Scratch s;
  writeFile(s.file("policy.json"), kPolicy);
  // ProgramData names a file: the product folder cannot be made in it.
  writeFile(s.file("not-a-folder"), "x");
  AgentProcess agent(s, agentArgs(s.file("policy.json"), freePort()),
                     {{"ProgramData", s.file("not-a-folder")}});
  ASSERT_TRUE(agent.running());
  // Wait for the listening line on standard error, then stop.
  for (int waited = 0; waited < kPatienceMs; waited += 10) {
    if (agent.stderrText().find("Pelagrin agent listening at ") != std::string::npos) break;
    ::usleep(10000);
  }
  agent.signal(SIGTERM);
  EXPECT_EQ(agent.waitExit(), 0);
  auto lines = stderrLogLines(agent);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], kOCRBudgetWarning);
  EXPECT_EQ(lines[1], "[startup] WARNING: file logging unavailable: create log dir " +
                          s.file("not-a-folder") + "/Pelagrin: mkdir " + s.file("not-a-folder") +
                          ": not a directory");
  EXPECT_EQ(lines.back(), "[shutdown] complete");
}

}  // namespace
}  // namespace e2e
