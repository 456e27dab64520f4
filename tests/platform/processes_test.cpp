#include "platform/processes.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/processes.h"
#include "platform/utf16.h"
#include "platform/windows_command_line.h"

namespace platform {
namespace {

uint64_t u64At(const std::string& bytes, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The command line as the environment block holds it, read as the monitor
// reads it.
std::string commandLineThrough(ProcessHandle& p) {
  ProcessBasicInformation info;
  if (p.basicInformation(info) != 0) return "<no information>";
  auto params = p.readMemory(info.PebBaseAddress + 0x20, 8);
  if (!params) return "<no parameters>";
  const uint64_t at = u64At(*params, 0);
  auto length = p.readMemory(at + 0x70, 2);
  auto buffer = p.readMemory(at + 0x78, 8);
  if (!length || !buffer) return "<no string>";
  const size_t n = static_cast<unsigned char>((*length)[0]) |
                   (static_cast<size_t>(static_cast<unsigned char>((*length)[1])) << 8);
  auto bytes = p.readMemory(u64At(*buffer, 0), n);
  if (!bytes) return "<no text>";
  std::u16string units(n / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                     (static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8));
  }
  return utf16ToString(units);
}

TEST(Processes, UTF16Conversions) {
  struct Row {
    const char* name;
    std::u16string units;
    std::string text;
  } rows[] = {
      {"ASCII", u"C:\\x.exe", "C:\\x.exe"},
      {"two-byte and three-byte", u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
      {"a surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"ends at the first zero unit", std::u16string(u"ab\0cd", 5), "ab"},
      {"an unpaired surrogate", std::u16string(1, static_cast<char16_t>(0xD800)), "\xef\xbf\xbd"},
  };
  for (const Row& r : rows) EXPECT_EQ(utf16ToString(r.units), r.text) << r.name;
  EXPECT_EQ(utf16FromText("a\xc3\xa9\xf0\x9f\x98\x80"), u"a\u00e9\U0001F600");
  EXPECT_EQ(utf16FromText("\xff"), u"\uFFFD");
}

TEST(Processes, ThisProcessOnLinux) {
  std::shared_ptr<Processes> procs = processes();
  auto opened = procs->open(static_cast<uint32_t>(::getpid()), kProcessQueryLimitedInformation);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  ProcessHandle& self = **opened;

  uint32_t needed = 0;
  auto image = self.fullImageName(260, needed);
  ASSERT_TRUE(image.ok()) << image.error().message();
  EXPECT_EQ(utf16ToString(*image), std::filesystem::read_symlink("/proc/self/exe").string());
  auto small = self.fullImageName(2, needed);
  ASSERT_FALSE(small.ok());
  EXPECT_TRUE(small.error().is(static_cast<int>(kErrorInsufficientBuffer)));
  EXPECT_EQ(needed, image->size() + 1);

  uint32_t length = 0;
  std::u16string buffer;
  EXPECT_EQ(self.packageFamilyName(length, buffer), kAppModelErrorNoPackage);

  ProcessBasicInformation info;
  ASSERT_EQ(self.basicInformation(info), 0u);
  EXPECT_EQ(info.UniqueProcessId, static_cast<uint64_t>(::getpid()));
  EXPECT_EQ(info.InheritedFromUniqueProcessId, static_cast<uint64_t>(::getppid()));
  EXPECT_NE(info.PebBaseAddress, 0u);

  // A command line that splits back into the arguments.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < raw.size();) {
    size_t end = raw.find('\0', start);
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(splitCommandLine(commandLineThrough(self)), args);
  EXPECT_FALSE(self.readMemory(info.PebBaseAddress - 8, 8).ok());
  EXPECT_FALSE(self.readMemory(UINT64_MAX - 4, 8).ok());
}

TEST(Processes, ArgumentsWithQuotesAndBackslashesComeBackWhole) {
  // A shell waiting on its input, started with arguments that a plain
  // join of blanks and quotes would run together.
  const std::vector<std::string> args = {
      "/bin/sh", "-c", "read x", "sh", "https://x/\" --type=x", "a\\", "", "\\\"", "tab\there"};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, "/bin/sh", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ASSERT_EQ(spawned, 0);

  std::string line = "<not opened>";
  {
    auto opened = processes()->open(static_cast<uint32_t>(child), kProcessQueryInformationAndRead);
    if (opened) line = commandLineThrough(**opened);
  }
  ::close(input[1]);  // the shell reads the end of its input and ends
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_EQ(splitCommandLine(line), args) << line;
}

TEST(Processes, AnIdWithoutAProcessDoesNotOpen) {
  EXPECT_FALSE(processes()->open(0, kProcessQueryLimitedInformation).ok());
  EXPECT_FALSE(processes()->open(UINT32_MAX, kProcessQueryInformationAndRead).ok());
}

TEST(FakeProcesses, CommandLineLayoutAndCalls) {
  auto fake = std::make_shared<fake::FakeProcesses>();
  fake->add(9, fake::withCommandLine("C:\\b.exe", "b.exe --x=\"a b\""));
  auto opened = fake->open(9, kProcessQueryInformationAndRead);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(commandLineThrough(**opened), "b.exe --x=\"a b\"");
  opened->reset();
  EXPECT_EQ(fake->calls().front(), "open 9 0x410");
  EXPECT_EQ(fake->calls().back(), "close 9");
  EXPECT_FALSE(fake->open(10, kProcessQueryInformationAndRead).ok());
}

}  // namespace
}  // namespace platform
