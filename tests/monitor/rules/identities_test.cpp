#include "monitor/rules/identities.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/strings.h"
#include "monitor/monitor_fixture.h"
#include "platform/fake/processes.h"

namespace monitor {
namespace {

TEST(Identities, OwnersFromStorePaths) {
  struct Row {
    const char* name;
    const char* path;
    const char* pkgName;
    const char* publisher;
    const char* folder;
    const char* text;
  } rows[] = {
      {"roaming folder", "C:\\Users\\a\\AppData\\Roaming\\Telegram Desktop\\tdata\\key_datas", "",
       "", "telegram desktop", "dir:telegram desktop"},
      {"local folder", "C:\\Users\\a\\AppData\\Local\\Slack\\Local State", "", "", "slack",
       "dir:slack"},
      {"package with its cache",
       "C:\\Users\\a\\AppData\\Local\\Packages\\Contoso.Chat_"
       "8wekyb3d8bbwe\\LocalCache\\Roaming\\Contoso Chat\\Local State",
       "contoso.chat", "8wekyb3d8bbwe", "contoso chat", "pkg:contoso.chat,dir:contoso chat"},
      {"the list's order decides, not the path's",
       "C:\\Users\\a\\AppData\\Local\\Packages\\P_x\\LocalCache\\Local\\Inner\\Local State", "p",
       "x", "inner", "pkg:p,dir:inner"},
      {"package of one part", "C:\\Users\\a\\AppData\\Local\\Packages\\Single\\Local State",
       "single", "", "packages", "pkg:single,dir:packages"},
      {"no owner", "D:\\Portable\\Telegram Desktop\\tdata\\key_datas", "", "", "", "<unknown>"},
      {"anchor followed by nothing", "C:\\Users\\a\\AppData\\Roaming\\", "", "", "", "<unknown>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    isIdentity id = isOwnerFromStorePath(base::toLower(r.path));
    EXPECT_EQ(id.pkgName, r.pkgName);
    EXPECT_EQ(id.publisher, r.publisher);
    EXPECT_EQ(id.folder, r.folder);
    EXPECT_EQ(id.base, "");
    EXPECT_EQ(id.String(), r.text);
  }
}

TEST(Identities, ReadersFromImagePaths) {
  struct Row {
    const char* path;
    const char* text;
    const char* publisher;
  } rows[] = {
      {"C:\\Program Files\\Telegram Desktop\\Telegram.exe", "exe:telegram", ""},
      {"C:\\Users\\a\\AppData\\Roaming\\Telegram Desktop\\Telegram.exe",
       "dir:telegram desktop,exe:telegram", ""},
      {"C:\\Program Files\\WindowsApps\\Contoso.Chat_1.2.3.0_x64__8wekyb3d8bbwe\\Chat.exe",
       "pkg:contoso.chat,exe:chat", "8wekyb3d8bbwe"},
      {"C:/tools/reader", "exe:reader", ""},
      // An image that could not be read is named by its whole placeholder.
      {"<pid 7 (exited/denied)>", "exe:<pid 7 (exited/denied)>", ""},
      {"<pid 8 (no image)>", "exe:<pid 8 (no image)>", ""},
  };
  for (const Row& r : rows) {
    isIdentity id = isAccessorIdentity(base::toLower(r.path));
    EXPECT_EQ(id.String(), r.text) << r.path;
    EXPECT_EQ(id.publisher, r.publisher) << r.path;
  }
}

TEST(Identities, OwnerMatches) {
  auto owner = [](const char* store) { return isOwnerFromStorePath(base::toLower(store)); };
  auto reader = [](const char* image) { return isAccessorIdentity(base::toLower(image)); };
  const isIdentity tdata =
      owner("C:\\Users\\a\\AppData\\Roaming\\Telegram Desktop\\tdata\\key_data");
  struct Row {
    const char* name;
    isIdentity owner;
    isIdentity reader;
    bool same;
  } rows[] = {
      {"suffix rule", tdata, reader("C:\\Program Files\\Telegram Desktop\\Telegram.exe"), true},
      {"folder rule", tdata,
       reader("C:\\Users\\a\\AppData\\Roaming\\Telegram Desktop\\Updater.exe"), true},
      {"another program", tdata, reader("C:\\Temp\\grabber.exe"), false},
      {"owner folder equals the base", owner("C:\\Users\\a\\AppData\\Roaming\\slack\\Local State"),
       reader("C:\\Apps\\Slack.exe"), true},
      {"browser suffix", owner("C:\\Users\\a\\AppData\\Local\\Yandex Browser\\Local State"),
       reader("C:\\x\\yandex.exe"), true},
      {"no suffix to remove", owner("C:\\Users\\a\\AppData\\Local\\Zoom\\Local State"),
       reader("C:\\x\\zoo.exe"), false},
      {"package name against the base", isIdentity{"chat", "", "", ""},
       isIdentity{"", "", "", "chat"}, true},
      {"publisher", isIdentity{"a", "pub1", "", ""}, isIdentity{"b", "pub1", "", "x"}, true},
      {"an empty owner matches nothing", isIdentity{}, isIdentity{}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(isOwnerMatches(r.owner, r.reader), r.same) << r.name;
}

class SameAppOwner : public testing::MonitorTest {
 protected:
  platform::fake::FakeProcesses procs_;
  ProcessLookup lookup_{procs_};
};

TEST_F(SameAppOwner, APackagedStoreBelongsToItsFamilyOnly) {
  const isIdentity owner = isOwnerFromStorePath(base::toLower(
      "C:\\Users\\a\\AppData\\Local\\Packages\\Contoso.Chat_8wekyb3d8bbwe\\LocalCache\\Roaming\\"
      "Contoso Chat\\Local State"));
  platform::fake::FakeProcess packaged;
  packaged.packageFamily = "CONTOSO.Chat_8WEKYB3D8BBWE";
  platform::fake::FakeProcess other;
  other.packageFamily = "Contoso.Chat_otherpub";
  procs_.add(1, packaged);
  procs_.add(2, other);
  procs_.add(3, platform::fake::FakeProcess{});
  // The reader's own identity would match by folder; with a package only the
  // family counts.
  const isIdentity reader =
      isAccessorIdentity(base::toLower("C:\\Users\\a\\AppData\\Roaming\\Contoso Chat\\chat.exe"));
  EXPECT_TRUE(sameAppOwner(lookup_, 1, owner, reader));
  EXPECT_FALSE(sameAppOwner(lookup_, 2, owner, reader));
  EXPECT_FALSE(sameAppOwner(lookup_, 3, owner, reader));
  // Without an owner package the process is not asked.
  procs_.clearCalls();
  EXPECT_TRUE(sameAppOwner(
      lookup_, 3, isOwnerFromStorePath("c:\\users\\a\\appdata\\roaming\\contoso chat\\local state"),
      reader));
  EXPECT_TRUE(procs_.calls().empty());
}

}  // namespace
}  // namespace monitor
