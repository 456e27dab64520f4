#include "platform/processes.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

// The child's side: it waits to be read and ended.
TEST(WindowsProcesses, DISABLED_ChildWaits) { ::Sleep(60000); }

TEST(WindowsProcesses, ImageAndCommandLineOfAChild) {
  // Quotes, backslashes, a tab and text outside ASCII, as a caller may pass.
  wintest::TestChild child("WindowsProcesses.DISABLED_ChildWaits",
                           L"\"an argument\" quote\\\"d \"tab\there\" \u00fcnic\u00f8de C:\\dir\\");
  ASSERT_TRUE(child.started());
  Processes& p = systemProcesses();

  // The command line as the child's environment block holds it, which is
  // the one it was started with. Wine's child fills its block itself as it
  // starts, so that a read before reads nothing or fails.
  base::Result<std::string> line = p.commandLine(child.pid());
  for (int i = 0; i < 200 && (!line || line->empty()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // still starting
    line = p.commandLine(child.pid());
  }
  ASSERT_TRUE(line) << line.error().message();
  EXPECT_EQ(*line, win::narrow(child.commandLine()));

  const ProcessImage image = p.imagePath(child.pid());
  ASSERT_EQ(image.status, ProcessImage::Status::Found);
  EXPECT_EQ(win::wide(image.path), wintest::testExecutable());
  EXPECT_EQ(p.packageFamily(child.pid()), std::nullopt);
}

TEST(WindowsProcesses, AProcessThatHasEnded) {
  wintest::TestChild child("WindowsProcesses.NoSuchTest");
  ASSERT_TRUE(child.started());
  const DWORD pid = child.pid();
  ASSERT_EQ(child.wait(), 0);
  // Its handle is still held, so the id is not reused, but nothing is left
  // to read.
  base::Result<std::string> line = systemProcesses().commandLine(pid);
  EXPECT_FALSE(line);

  // An id that no process holds.
  const uint32_t none = 0xFFFFFFF0;
  EXPECT_EQ(systemProcesses().imagePath(none).status, ProcessImage::Status::NotOpened);
  base::Result<std::string> noLine = systemProcesses().commandLine(none);
  ASSERT_FALSE(noLine);
  EXPECT_EQ(noLine.error().message().rfind("open: ", 0), 0u) << noLine.error().message();
  EXPECT_EQ(systemProcesses().packageFamily(none), std::nullopt);
}

}  // namespace
}  // namespace platform
