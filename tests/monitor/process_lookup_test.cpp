#include "monitor/process_lookup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "monitor_fixture.h"
#include "platform/fake/event_tracing.h"
#include "platform/fake/processes.h"

namespace monitor {
namespace {

using platform::fake::FakeProcess;
using platform::fake::FakeProcesses;

// The monitor with its caches in view.
class CacheMonitor : public infoStealerMonitor {
 public:
  size_t images() {
    std::lock_guard lock(imgCacheMu);
    return imgCache.size();
  }
  size_t packages() {
    std::lock_guard lock(pkgCacheMu);
    return pkgCache.size();
  }
  bool hasImage(uint32_t pid) {
    std::lock_guard lock(imgCacheMu);
    return imgCache.count(pid) != 0;
  }
};

FakeProcess withImage(std::string image) {
  FakeProcess p;
  p.image = std::move(image);
  return p;
}

class ProcessLookup : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    previous_ = platform::setProcesses(procs_);
  }
  void TearDown() override {
    platform::setProcesses(previous_);
    MonitorTest::TearDown();
  }
  std::shared_ptr<FakeProcesses> procs_ = std::make_shared<FakeProcesses>();
  std::shared_ptr<platform::Processes> previous_;
  CacheMonitor mon_;
};

TEST_F(ProcessLookup, ImageQueriedOnceThenFromTheCache) {
  procs_->add(7, withImage("C:\\Tools\\reader.exe"));
  EXPECT_EQ(mon_.imageForPID(7), "C:\\Tools\\reader.exe");
  EXPECT_EQ(procs_->calls(), (std::vector<std::string>{"open 7 0x1000", "image 7 260", "close 7"}));
  procs_->clearCalls();
  procs_->remove(7);  // gone: the cache still answers
  EXPECT_EQ(mon_.imageForPID(7), "C:\\Tools\\reader.exe");
  EXPECT_TRUE(procs_->calls().empty());
}

TEST_F(ProcessLookup, PlaceholdersAreCachedLikePaths) {
  FakeProcess noImage = withImage("x");
  noImage.imageFails = true;
  procs_->add(8, noImage);
  struct Row {
    const char* name;
    uint32_t pid;
    const char* want;
  } rows[] = {
      {"cannot be opened", 9, "<pid 9 (exited/denied)>"},
      {"image name unreadable", 8, "<pid 8 (no image)>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(mon_.imageForPID(r.pid), r.want);
    procs_->add(r.pid, withImage("C:\\later.exe"));
    EXPECT_EQ(mon_.imageForPID(r.pid), r.want);  // cached
  }
}

TEST_F(ProcessLookup, ALongPathIsAskedForAgainAtItsSize) {
  const std::string longPath = "C:\\" + std::string(300, 'd') + "\\app.exe";
  procs_->add(5, withImage(longPath));
  EXPECT_EQ(monQueryImage(5), longPath);
  EXPECT_EQ(procs_->calls(),
            (std::vector<std::string>{"open 5 0x1000", "image 5 260", "image 5 312", "close 5"}));
}

TEST_F(ProcessLookup, AFullImageCacheIsDroppedForANewIdOnly) {
  for (uint32_t pid = 1; pid <= kImageCacheLimit; ++pid) mon_.cacheImg(pid, "p");
  EXPECT_EQ(mon_.images(), kImageCacheLimit);
  mon_.cacheImg(5, "known id");  // overwritten, nothing dropped
  EXPECT_EQ(mon_.images(), kImageCacheLimit);
  EXPECT_EQ(mon_.imageForPID(5), "known id");
  mon_.cacheImg(kImageCacheLimit + 1, "new id");
  EXPECT_EQ(mon_.images(), 1u);
  EXPECT_EQ(mon_.imageForPID(kImageCacheLimit + 1), "new id");
}

TEST_F(ProcessLookup, PackageQueryResults) {
  struct Row {
    const char* name;
    FakeProcess process;
    bool open;
    pkgIdent want;
    std::vector<std::string> calls;
  };
  FakeProcess packaged;
  packaged.packageFamily = "Microsoft.WindowsTerminal_8wekyb3d8bbwe";
  FakeProcess notPackaged;
  FakeProcess otherFirst;
  otherFirst.packageFirstResult = 87;
  FakeProcess noLength;
  noLength.packageFirstResult = 122;
  noLength.packageFirstLength = 0;
  FakeProcess secondFails = packaged;
  secondFails.packageSecondResult = 122;
  const std::vector<std::string> oneCall = {"open 3 0x1000", "package 3 0", "close 3"};
  Row rows[] = {
      {"packaged",
       packaged,
       true,
       {"Microsoft.WindowsTerminal_8wekyb3d8bbwe", true},
       {"open 3 0x1000", "package 3 0", "package 3 40", "close 3"}},
      {"no package (15700)", notPackaged, true, {"", false}, oneCall},
      {"another first result", otherFirst, true, {"", false}, oneCall},
      {"122 without a length", noLength, true, {"", false}, oneCall},
      {"second call fails",
       secondFails,
       true,
       {"", false},
       {"open 3 0x1000", "package 3 0", "package 3 40", "close 3"}},
      {"cannot be opened", packaged, false, {"", false}, {"open 3 0x1000"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    procs_->remove(3);
    if (r.open) procs_->add(3, r.process);
    procs_->clearCalls();
    pkgIdent got = monQueryPackageFamily(3);
    EXPECT_EQ(got.family, r.want.family);
    EXPECT_EQ(got.packaged, r.want.packaged);
    EXPECT_EQ(procs_->calls(), r.calls);
  }
}

TEST_F(ProcessLookup, APackageAnswerIsKeptForItsId) {
  procs_->add(4, FakeProcess{});
  EXPECT_FALSE(mon_.packageFamilyForPID(4).packaged);
  FakeProcess packaged;
  packaged.packageFamily = "Fam_1";
  procs_->add(4, packaged);
  EXPECT_FALSE(mon_.packageFamilyForPID(4).packaged);  // the cached answer
  EXPECT_EQ(mon_.packages(), 1u);
}

TEST_F(ProcessLookup, APackageCacheAtItsLimitIsDroppedForANewId) {
  for (uint32_t pid = 1; pid <= kPackageCacheLimit; ++pid) {
    (void)mon_.packageFamilyForPID(pid);  // no such process: not packaged
  }
  EXPECT_EQ(mon_.packages(), kPackageCacheLimit);
  (void)mon_.packageFamilyForPID(kPackageCacheLimit + 1);
  EXPECT_EQ(mon_.packages(), 1u);
}

TEST_F(ProcessLookup, AProcessStartGivesTheIdToItsNewHolder) {
  FakeProcess packaged = withImage("C:\\Apps\\old.exe");
  packaged.packageFamily = "Old_1";
  procs_->add(12, packaged);
  EXPECT_EQ(mon_.imageForPID(12), "C:\\Apps\\old.exe");
  EXPECT_TRUE(mon_.packageFamilyForPID(12).packaged);

  // A new process gets id 12: a plain program, not packaged.
  procs_->add(12, withImage("C:\\Tools\\new.exe"));
  mon_.handleProcessStart(
      testing::processStartEvent(" 12 ", "\\Device\\HarddiskVolume3\\Tools\\new.exe"));
  EXPECT_EQ(mon_.imageForPID(12), "C:\\Tools\\new.exe");
  EXPECT_FALSE(mon_.packageFamilyForPID(12).packaged);

  // One that has already ended when its start is handled leaves no image.
  procs_->remove(12);
  mon_.handleProcessStart(
      testing::processStartEvent("12", "\\Device\\HarddiskVolume3\\Tools\\gone.exe"));
  EXPECT_FALSE(mon_.hasImage(12));
  EXPECT_TRUE(lines().empty());
}

TEST_F(ProcessLookup, AnUnparsableProcessIdQueriesNothing) {
  for (const char* pid : {"", "x12", "-3", "4294967296", "1 2"}) {
    SCOPED_TRACE(pid);
    procs_->clearCalls();
    mon_.handleProcessStart(testing::processStartEvent(pid, "C:\\chrome.exe"));
    EXPECT_TRUE(procs_->calls().empty());
  }
  EXPECT_EQ(mon_.images(), 0u);
}

}  // namespace
}  // namespace monitor
