// The long form of the kernel's file names: on names the test makes with a
// resolver of its own, and on the short names wine makes for real files.
#include "platform/windows/long_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

TEST(WindowsLongNames, ResolvedOnTheDriveOfTheDevice) {
  const std::vector<win::DriveDevice> drives = {
      {"C:", "\\Device\\HarddiskVolume1"},
      {"D:", "\\Device\\HarddiskVolume10"},
  };
  // The long forms the resolver knows; every other path has none.
  const std::map<std::string, std::string> known = {
      {"C:\\Users\\BOB~1\\AppData\\Local\\Google\\Chrome\\USERDA~1\\Default\\LOGIND~1",
       "C:\\Users\\bob smith\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Login Data"},
      {"C:\\Users\\BOB~1\\AppData\\Local\\Google\\Chrome\\USERDA~1\\Default",
       "C:\\Users\\bob smith\\AppData\\Local\\Google\\Chrome\\User Data\\Default"},
      {"D:\\PROGRA~1\\x.txt", "D:\\Program Files\\x.txt"},
      {"C:\\a~b\\c.txt", "C:\\a~b\\c.txt"},
  };
  std::vector<std::string> asked;
  const win::LongPathCall resolver = [&](const std::string& path) -> std::optional<std::string> {
    asked.push_back(path);
    auto it = known.find(path);
    if (it == known.end()) return std::nullopt;
    return it->second;
  };
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      // The reader's short names, at the end and inside.
      {"\\Device\\HarddiskVolume1\\Users\\BOB~1\\AppData\\Local\\Google\\Chrome\\USERDA~1\\Default"
       "\\LOGIND~1",
       "\\Device\\HarddiskVolume1\\Users\\bob smith\\AppData\\Local\\Google\\Chrome\\User "
       "Data\\Default\\Login Data"},
      // The device in another case keeps its own; the longer device that
      // shares the shorter one's start is the one that holds.
      {"\\device\\harddiskvolume10\\PROGRA~1\\x.txt",
       "\\device\\harddiskvolume10\\Program Files\\x.txt"},
      // A file that has gone: the leading part that has a long form is
      // replaced, the rest kept.
      {"\\Device\\HarddiskVolume1\\Users\\BOB~1\\AppData\\Local\\Google\\Chrome\\USERDA~1\\Default"
       "\\GONE~1",
       "\\Device\\HarddiskVolume1\\Users\\bob smith\\AppData\\Local\\Google\\Chrome\\User "
       "Data\\Default\\GONE~1"},
      // A long name with a "~" of its own stays.
      {"\\Device\\HarddiskVolume1\\a~b\\c.txt", "\\Device\\HarddiskVolume1\\a~b\\c.txt"},
      // No long form at all, a device of no drive, a device that is only a
      // prefix of the name's first component: as is.
      {"\\Device\\HarddiskVolume1\\NOPE~1\\x", "\\Device\\HarddiskVolume1\\NOPE~1\\x"},
      {"\\Device\\Mup\\server\\SHARE~1\\x", "\\Device\\Mup\\server\\SHARE~1\\x"},
      {"\\Device\\HarddiskVolume100\\PROGRA~1\\x.txt",
       "\\Device\\HarddiskVolume100\\PROGRA~1\\x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(win::longKernelFileName(c.name, drives, resolver), c.expected);
  }

  // A name without "~" is not looked up.
  asked.clear();
  const char* plain = "\\Device\\HarddiskVolume1\\Users\\bob\\AppData\\Local\\x";
  EXPECT_EQ(win::longKernelFileName(plain, drives, resolver), plain);
  EXPECT_TRUE(asked.empty());
}

// Wine makes short names of its own form ("USER~TF2") for the long names of
// a folder on its C: drive; they are read back as the long names.
TEST(WindowsLongNames, ShortNamesOfRealFiles) {
  wintest::TempDir dir;
  std::filesystem::create_directories(wintest::pathOf(dir.file("User Data\\Default")));
  wintest::writeFile(dir.file("User Data\\Default\\Login Data"), "x");
  std::filesystem::create_directories(wintest::pathOf(dir.file("a~b")));
  wintest::writeFile(dir.file("a~b\\Local State"), "x");

  const auto shortPath = [](const std::string& path) {
    const std::wstring w = win::wide(path);
    wchar_t out[MAX_PATH];
    const DWORD n = ::GetShortPathNameW(w.c_str(), out, MAX_PATH);
    EXPECT_TRUE(n > 0 && n < MAX_PATH) << path;
    return win::narrow(std::wstring(out, n));
  };
  // A path of the C: drive on its device.
  const std::vector<win::DriveDevice> drives = win::systemDriveDevices();
  std::string device;
  for (const win::DriveDevice& d : drives) {
    if (d.drive == "C:" || d.drive == "c:") device = d.device;
  }
  ASSERT_FALSE(device.empty());
  ASSERT_EQ(dir.path().rfind("C:\\", 0), 0u) << dir.path();
  const auto onDevice = [&](const std::string& path) { return device + path.substr(2); };

  const std::string login = dir.file("User Data\\Default\\Login Data");
  const std::string shortLogin = shortPath(login);
  ASSERT_NE(shortLogin.find('~'), std::string::npos) << shortLogin;
  const std::string shortDefault = shortPath(dir.file("User Data\\Default"));
  const std::string state = dir.file("a~b\\Local State");
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {onDevice(shortLogin), onDevice(login)},
      {onDevice(shortPath(state)), onDevice(state)},
      // Opened and gone since: the folders' long names, the file's as read.
      {onDevice(shortDefault + "\\GONE~1.TXT"),
       onDevice(dir.file("User Data\\Default")) + "\\GONE~1.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(win::systemLongKernelFileName(c.name), c.expected);
  }
}

}  // namespace
}  // namespace platform
