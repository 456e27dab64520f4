#include "monitor/process_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/process_start.h"
#include "monitor_fixture.h"
#include "platform/fake/processes.h"

namespace monitor {
namespace {

using platform::fake::FakeProcess;
using platform::fake::FakeProcesses;

FakeProcess withImage(std::string image) {
  FakeProcess p;
  p.image = std::move(image);
  return p;
}

class ProcessLookupTest : public testing::MonitorTest {
 protected:
  FakeProcesses procs_;
  RuleContext ctx_ = ruleContext(procs_);
  ProcessLookup& lookup_ = ctx_.processes;
};

TEST_F(ProcessLookupTest, ImageQueriedOnceThenFromTheCache) {
  procs_.add(7, withImage("C:\\Tools\\reader.exe"));
  EXPECT_EQ(lookup_.imageForPID(7), "C:\\Tools\\reader.exe");
  EXPECT_EQ(procs_.calls(), std::vector<std::string>{"image 7"});
  procs_.clearCalls();
  procs_.remove(7);  // gone: the cache still answers
  EXPECT_EQ(lookup_.imageForPID(7), "C:\\Tools\\reader.exe");
  EXPECT_TRUE(procs_.calls().empty());
}

TEST_F(ProcessLookupTest, PlaceholdersAreCachedLikePaths) {
  FakeProcess noImage = withImage("x");
  noImage.imageFails = true;
  procs_.add(8, noImage);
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
    EXPECT_EQ(lookup_.imageForPID(r.pid), r.want);
    procs_.add(r.pid, withImage("C:\\later.exe"));
    EXPECT_EQ(lookup_.imageForPID(r.pid), r.want);  // cached
  }
}

TEST_F(ProcessLookupTest, AFullImageCacheIsDroppedForANewIdOnly) {
  for (uint32_t pid = 1; pid <= kImageCacheLimit; ++pid) lookup_.cacheImg(pid, "p");
  EXPECT_EQ(lookup_.cachedImages(), kImageCacheLimit);
  lookup_.cacheImg(5, "known id");  // overwritten, nothing dropped
  EXPECT_EQ(lookup_.cachedImages(), kImageCacheLimit);
  EXPECT_EQ(lookup_.imageForPID(5), "known id");
  lookup_.cacheImg(kImageCacheLimit + 1, "new id");
  EXPECT_EQ(lookup_.cachedImages(), 1u);
  EXPECT_EQ(lookup_.imageForPID(kImageCacheLimit + 1), "new id");
}

TEST_F(ProcessLookupTest, PackageAnswers) {
  FakeProcess packaged;
  packaged.packageFamily = "Microsoft.WindowsTerminal_8wekyb3d8bbwe";
  struct Row {
    const char* name;
    std::optional<FakeProcess> process;
    pkgIdent want;
  } rows[] = {
      {"packaged", packaged, {"Microsoft.WindowsTerminal_8wekyb3d8bbwe", true}},
      {"no package", FakeProcess{}, {"", false}},
      {"cannot be opened", std::nullopt, {"", false}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    procs_.remove(3);
    if (r.process) procs_.add(3, *r.process);
    procs_.clearCalls();
    pkgIdent got = monQueryPackageFamily(procs_, 3);
    EXPECT_EQ(got.family, r.want.family);
    EXPECT_EQ(got.packaged, r.want.packaged);
    EXPECT_EQ(procs_.calls(), std::vector<std::string>{"package 3"});
  }
}

TEST_F(ProcessLookupTest, APackageAnswerIsKeptForItsId) {
  procs_.add(4, FakeProcess{});
  EXPECT_FALSE(lookup_.packageFamilyForPID(4).packaged);
  FakeProcess packaged;
  packaged.packageFamily = "Fam_1";
  procs_.add(4, packaged);
  EXPECT_FALSE(lookup_.packageFamilyForPID(4).packaged);  // the cached answer
  EXPECT_EQ(lookup_.cachedPackages(), 1u);
}

TEST_F(ProcessLookupTest, APackageCacheAtItsLimitIsDroppedForANewId) {
  for (uint32_t pid = 1; pid <= kPackageCacheLimit; ++pid) {
    (void)lookup_.packageFamilyForPID(pid);  // no such process: not packaged
  }
  EXPECT_EQ(lookup_.cachedPackages(), kPackageCacheLimit);
  (void)lookup_.packageFamilyForPID(kPackageCacheLimit + 1);
  EXPECT_EQ(lookup_.cachedPackages(), 1u);
}

TEST_F(ProcessLookupTest, AProcessStartGivesTheIdToItsNewHolder) {
  FakeProcess packaged = withImage("C:\\Apps\\old.exe");
  packaged.packageFamily = "Old_1";
  procs_.add(12, packaged);
  EXPECT_EQ(lookup_.imageForPID(12), "C:\\Apps\\old.exe");
  EXPECT_TRUE(lookup_.packageFamilyForPID(12).packaged);

  // A new process gets id 12: a plain program, not packaged.
  procs_.add(12, withImage("C:\\Tools\\new.exe"));
  handleProcessStart(
      ctx_, testing::processStartEvent(" 12 ", "\\Device\\HarddiskVolume3\\Tools\\new.exe"));
  EXPECT_EQ(lookup_.imageForPID(12), "C:\\Tools\\new.exe");
  EXPECT_FALSE(lookup_.packageFamilyForPID(12).packaged);

  // One that has already ended when its start is handled leaves no image:
  // the next question asks the platform again.
  procs_.remove(12);
  handleProcessStart(
      ctx_, testing::processStartEvent("12", "\\Device\\HarddiskVolume3\\Tools\\gone.exe"));
  procs_.clearCalls();
  EXPECT_EQ(lookup_.imageForPID(12), "<pid 12 (exited/denied)>");
  EXPECT_EQ(procs_.calls(), std::vector<std::string>{"image 12"});
  EXPECT_TRUE(lines().empty());
}

TEST_F(ProcessLookupTest, AnUnparsableProcessIdQueriesNothing) {
  for (const char* pid : {"", "x12", "-3", "4294967296", "1 2"}) {
    SCOPED_TRACE(pid);
    procs_.clearCalls();
    handleProcessStart(ctx_, testing::processStartEvent(pid, "C:\\chrome.exe"));
    EXPECT_TRUE(procs_.calls().empty());
  }
  EXPECT_EQ(lookup_.cachedImages(), 0u);
}

}  // namespace
}  // namespace monitor
