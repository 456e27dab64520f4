/*
 * Tests the Processes interface against this Linux process, a spawned shell and ids with no
 * process. It also covers the UTF-16 helpers and the fake. Command lines are checked by splitting
 * them with splitCommandLine, so commandLine must join arguments in a form that splits back
 * unchanged. The fake test checks canned answers, canned failures, answers for unknown ids and the
 * exact order of recorded calls.
 */
#include "platform/processes.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/processes.h"
#include "platform/utf16.h"
#include "platform/windows_command_line.h"

namespace platform {
namespace {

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
  // Per the row names, conversion stops at the first zero unit and an unpaired surrogate turns
  // into the replacement bytes.
  for (const Row& r : rows) EXPECT_EQ(utf16ToString(r.units), r.text) << r.name;
  EXPECT_EQ(utf16FromText("a\xc3\xa9\xf0\x9f\x98\x80"), u"a\u00e9\U0001F600");
  // A byte that is not valid UTF-8 becomes one U+FFFD unit.
  EXPECT_EQ(utf16FromText("\xff"), u"\uFFFD");
}

TEST(Processes, ThisProcessOnLinux) {
  Processes& procs = systemProcesses();
  // getpid is cast because Processes takes unsigned 32-bit ids.
  const uint32_t self = static_cast<uint32_t>(::getpid());

  ProcessImage image = procs.imagePath(self);
  ASSERT_EQ(image.status, ProcessImage::Status::Found);
  // The expected path is the target of the /proc/self/exe link.
  EXPECT_EQ(image.path, std::filesystem::read_symlink("/proc/self/exe").string());

  // Package families do not exist on Linux, so none is reported.
  EXPECT_EQ(procs.packageFamily(self), std::nullopt);

  // A command line that splits back into the arguments.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // Each argument in /proc/self/cmdline ends with a NUL, so each find stops at the end of the
  // current argument.
  for (size_t start = 0; start < raw.size();) {
    size_t end = raw.find('\0', start);
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  base::Result<std::string> line = procs.commandLine(self);
  ASSERT_TRUE(line.ok()) << line.error().message();
  // Splitting the joined line must give the same list that the kernel reports.
  EXPECT_EQ(splitCommandLine(*line), args);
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
  // The pipe's read end becomes the shell's input. The shell drops its copy of the write end, so
  // the parent's write end is the only writer.
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, "/bin/sh", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ASSERT_EQ(spawned, 0);

  // posix_spawn returns once the child has left the parent's memory, which
  // is before the new program's arguments are in place: until then the
  // system gives an empty command line.
  base::Result<std::string> read = systemProcesses().commandLine(static_cast<uint32_t>(child));
  // Polls every millisecond, up to 10000 times, while the line is still empty.
  for (int i = 0; i < 10'000 && read && read->empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    read = systemProcesses().commandLine(static_cast<uint32_t>(child));
  }
  // A failed read becomes text instead of an early return, so the shell is still released and
  // reaped before the check.
  const std::string line = read ? *read : "<not read: " + read.error().message() + ">";
  ::close(input[1]);  // the shell reads the end of its input and ends
  int status = 0;
  // waitpid is retried when a signal interrupts it, so the child is always reaped.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_EQ(splitCommandLine(line), args) << line;
}

TEST(Processes, AnIdWithoutAProcessHasNoAnswers) {
  // Neither 0 nor UINT32_MAX names a process that can be opened.
  for (uint32_t pid : {0u, UINT32_MAX}) {
    SCOPED_TRACE(pid);
    EXPECT_EQ(systemProcesses().imagePath(pid).status, ProcessImage::Status::NotOpened);
    EXPECT_EQ(systemProcesses().packageFamily(pid), std::nullopt);
    EXPECT_FALSE(systemProcesses().commandLine(pid).ok());
  }
}

TEST(FakeProcesses, AnswersFailuresAndCalls) {
  fake::FakeProcesses fake;
  fake::FakeProcess b;
  b.image = "C:\\b.exe";
  b.packageFamily = "B_1";
  b.commandLine = "b.exe --x=\"a b\"";
  // Process 9 answers everything. Process 10 fails its image and command line and has no package
  // family.
  fake.add(9, b);
  fake::FakeProcess failing;
  failing.imageFails = true;
  failing.commandLineError = base::Error("read cmdline buf: denied");
  fake.add(10, failing);

  EXPECT_EQ(fake.imagePath(9).path, "C:\\b.exe");
  EXPECT_EQ(fake.packageFamily(9), "B_1");
  EXPECT_EQ(*fake.commandLine(9), "b.exe --x=\"a b\"");
  EXPECT_EQ(fake.imagePath(10).status, ProcessImage::Status::Unreadable);
  EXPECT_EQ(fake.packageFamily(10), std::nullopt);
  EXPECT_EQ(fake.commandLine(10).error().message(), "read cmdline buf: denied");
  // Id 11 was never added, so it gets NotOpened and a fixed open error.
  EXPECT_EQ(fake.imagePath(11).status, ProcessImage::Status::NotOpened);
  EXPECT_EQ(fake.commandLine(11).error().message(), "open: The parameter is incorrect.");
  // The call log lists calls in order. There is no "package 11" because packageFamily(11) is never
  // called.
  EXPECT_EQ(fake.calls(), (std::vector<std::string>{"image 9", "package 9", "commandLine 9",
                                                    "image 10", "package 10", "commandLine 10",
                                                    "image 11", "commandLine 11"}));
}

}  // namespace
}  // namespace platform
