/*
 * Tests the process entry point. setOCRDataDefault fills TESSDATA_PREFIX only when it is unset.
 * runMain, run with a fake service control, is checked under the service manager, when the service
 * question fails, and with a bad option. The RunMain fixture points ProgramData at a scratch
 * folder and gives model and policy paths that don't exist, so startup fails while loading the
 * model.
 */
#include "agent/process_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "agent/logging.h"
#include "agent/pdf_side.h"
#include "base/log.h"
#include "platform/fake/service_control.h"
#include "support/test_support.h"

namespace agent {
namespace {

using testsupport::EnvVar;

TEST(ProcessEntry, OCRDataFolderDefault) {
  {
    EnvVar unset("TESSDATA_PREFIX", nullptr);
    setOCRDataDefault("/opt/p");
    EXPECT_STREQ(std::getenv("TESSDATA_PREFIX"), "/opt/p/tessdata");
  }
  {
    // A variable that is set but empty counts as set and is left empty.
    EnvVar empty("TESSDATA_PREFIX", "");
    setOCRDataDefault("/opt/p");
    EXPECT_STREQ(std::getenv("TESSDATA_PREFIX"), "");
  }
  {
    EnvVar set("TESSDATA_PREFIX", "/usr/share/tessdata");
    setOCRDataDefault("/opt/p");
    EXPECT_STREQ(std::getenv("TESSDATA_PREFIX"), "/usr/share/tessdata");
  }
}

class RunMain : public ::testing::Test {
 protected:
  void SetUp() override {
    programData_.emplace("ProgramData", dir_.c_str());
    tessdata_.emplace("TESSDATA_PREFIX", "/nowhere");
  }
  void TearDown() override {
    base::log::setSinks({base::log::stderrSink()});
    closeLogging();
  }
  std::vector<std::string> logLines() const {
    std::ifstream in(dir_ + "/Pelagrin/agent.log");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line.size() > 20 ? line.substr(20) : line);
    return out;
  }
  std::vector<std::string> args() const {
    // Port 0 on the loopback address lets the system pick any free port.
    return {"agent", "-model",     dir_ + "/none.onnx", "-policy", dir_ + "/none.json",
            "-addr", "127.0.0.1:0"};
  }

  testsupport::TempDir scratch_{"pelagrin-entry"};
  std::string dir_ = scratch_.path();
  std::optional<EnvVar> programData_, tessdata_;
};

TEST_F(RunMain, UnderTheServiceManagerAFailedStartStillExitsZero) {
  platform::fake::FakeServiceControl scm;
  // Under the service manager the process exits 0, and the startup failure is reported to the
  // manager as service-specific code 1.
  EXPECT_EQ(runMain(args(), scm), 0);
  EXPECT_EQ(scm.exit(), (platform::ServiceExit{true, 1}));
  auto lines = logLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[startup] logging to " + dir_ + "/Pelagrin/agent.log");
  EXPECT_EQ(lines[1], "[service] starting under SCM as \"PelagrinAgent\"");
  // rfind at position 0 checks only that the line starts with this text; whatever follows the
  // model path is not compared.
  EXPECT_EQ(lines[2].rfind("[service] startup failed: load model " + dir_ + "/none.onnx: ", 0), 0u)
      << lines[2];
}

TEST_F(RunMain, UnansweredServiceQuestionMeansConsole) {
  platform::fake::FakeServiceControl scm;
  // When the is-service query errors, runMain runs as a console process: it exits 1 on the same
  // failure and never calls the dispatcher.
  scm.isServiceError = base::Error("access denied");
  EXPECT_EQ(runMain(args(), scm), 1);
  EXPECT_TRUE(scm.runNames().empty());
  auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("[startup] load model " + dir_ + "/none.onnx: ", 0), 0u) << lines[1];
}

TEST_F(RunMain, BadOptionEndsBeforeTheLogOpens) {
  platform::fake::FakeServiceControl scm;
  // An unknown option returns 2 before logging starts, so no log folder is created.
  EXPECT_EQ(runMain({"agent", "-nope"}, scm), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/Pelagrin"));
  EXPECT_TRUE(scm.runNames().empty());
}

}  // namespace
}  // namespace agent
