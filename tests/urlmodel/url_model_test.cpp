/*
 * Exercises URLModel against small ONNX models from the test-data folder. It covers loading and
 * choosing the output that holds the probability, each feature's input position, start-up and run
 * errors, Close, telemetry leftovers and concurrent scoring. New returns a shared model or an
 * error, and Proba scores one URL. Standard output is captured because a successful load prints
 * the model's input and output dimensions.
 */
#include "urlmodel/url_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/test_support.h"

namespace urlmodel {
namespace {

std::string fixture(const std::string& name) {
  return std::string(PELAGRIN_TESTDATA_DIR) + "/urlmodel/" + name;
}

// Records a non-fatal failure and returns null, so the caller's ASSERT_TRUE ends the test.
std::shared_ptr<URLModel> mustLoad(const std::string& name) {
  auto m = New(fixture(name));
  if (!m) {
    ADD_FAILURE() << name << ": " << m.error().message();
    return nullptr;
  }
  return *m;
}

using testsupport::LogCapture;

// The port, path, query, digit and keyword make many features non-zero.
constexpr const char* kURL = "https://login-paypa1.example.top:8443/secure/account?id=42";

TEST(URLModelTest, LoadsAndBindsOutputs) {
  struct Case {
    const char* name;
    const char* file;
    double proba;
    size_t outIndex;
    std::vector<int64_t> shape;
    const char* printed;
  };
  // Expected probabilities are float values widened to double, because the models compute in
  // float32: 0.7f widened is not 0.7.
  const Case cases[] = {
      {"constant with a free dimension",
       "constant.onnx",
       0.25,
       0,
       {1, 1},
       "Model input dims:  [-1 14]\nModel output dims: [-1 1]\n"},
      {"two outputs, probability second",
       "two_outputs.onnx",
       static_cast<double>(0.7f),
       1,
       {1, 2},
       "Model input dims:  [1 14]\nModel output dims: [1]\nModel output[1] dims: [1 2]\n"},
      {"three values, the last",
       "three_values.onnx",
       static_cast<double>(0.9f),
       0,
       {1, 3},
       "Model input dims:  [1 14]\nModel output dims: [1 3]\n"},
      {"output of shape [-1]",
       "feature_02.onnx",
       0,
       0,
       {1},
       "Model input dims:  [-1 14]\nModel output dims: [-1]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    auto m = New(fixture(c.file));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    ASSERT_TRUE(m) << m.error().message();
    // outIndex is the output read as the probability, and its shape resolves a free dimension to 1
    // for one URL. For example, the printed [-1 1] gives {1, 1}.
    EXPECT_EQ((*m)->outIndex(), c.outIndex);
    EXPECT_EQ((*m)->outputShape(), c.shape);
    // A zero marks a row whose value is not fixed: the feature_02 model echoes a feature of the
    // URL.
    if (c.proba != 0) {
      auto p = (*m)->Proba(kURL);
      ASSERT_TRUE(p) << p.error().message();
      EXPECT_EQ(*p, c.proba);
    }
  }
}

// Each feature reaches the model's input at its own position, unchanged.
TEST(URLModelTest, FeaturesReachTheInputInOrder) {
  const char* urls[] = {kURL, "http://192.168.10.1/", "https://xn--pypal-4ve.com/", ""};
  for (size_t k = 0; k < kFeatureCount; ++k) {
    char name[32];
    // For k = 3 the name is "feature_03.onnx". That model passes feature 3 through unchanged, so
    // its output must equal Featurize(url)[3] exactly.
    std::snprintf(name, sizeof name, "feature_%02zu.onnx", k);
    auto m = mustLoad(name);
    ASSERT_TRUE(m);
    for (const char* url : urls) {
      auto p = m->Proba(url);
      ASSERT_TRUE(p) << name << " " << url << ": " << p.error().message();
      EXPECT_EQ(*p, static_cast<double>(Featurize(url)[k])) << name << " " << url;
    }
  }
}

TEST(URLModelTest, StartUpErrors) {
  struct Case {
    const char* name;
    const char* file;
    const char* message;  // exact, or a prefix when `prefix`
    bool prefix;
  };
  const Case cases[] = {
      {"no inputs", "no_inputs.onnx", "model needs at least 1 input and 1 output", false},
      {"no outputs", "no_outputs.onnx", "model needs at least 1 input and 1 output", false},
      {"missing file", "does_not_exist.onnx", "create session: ", true},
      {"not a model", "not_a_model.onnx", "create session: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    auto m = New(fixture(c.file));
    // A failed load must print no dimensions.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(m);
    if (c.prefix) {
      EXPECT_EQ(m.error().message().rfind(c.message, 0), 0u) << m.error().message();
    } else {
      EXPECT_EQ(m.error().message(), c.message);
    }
  }
}

TEST(URLModelTest, RunFailuresAreErrorsLoggedOnce) {
  struct Case {
    const char* name;
    const char* file;
    const char* message;  // exact, or empty for a runtime error
  };
  const Case cases[] = {
      {"NaN output", "nan.onnx", "model output is not a finite number: NaN"},
      {"infinite output", "inf.onnx", "model output is not a finite number: +Inf"},
      {"wrong input shape", "wrong_input.onnx", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = mustLoad(c.file);
    ASSERT_TRUE(m);
    LogCapture log;
    // Three calls show that every call fails with the same error while only the first failure is
    // logged.
    for (int i = 0; i < 3; ++i) {
      auto p = m->Proba(kURL);
      ASSERT_FALSE(p);
      // An empty message marks a failure raised by the runtime, which is checked by prefix only.
      if (*c.message) {
        EXPECT_EQ(p.error().message(), c.message);
      } else {
        EXPECT_EQ(p.error().message().rfind("run model: ", 0), 0u) << p.error().message();
      }
    }
    // The runtime's message may span lines: count the log entries.
    int entries = 0;
    for (const std::string& l : log.lines()) {
      if (l.find("[urlmodel] WARNING: classifier run failed (later failures are not logged): ") !=
          std::string::npos) {
        ++entries;
      }
    }
    EXPECT_EQ(entries, 1);
  }
}

TEST(URLModelTest, CloseEndsInference) {
  auto m = mustLoad("constant.onnx");
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->Proba(kURL));
  m->Close();
  // After Close, Proba reports the same error as a never-loaded instance.
  m->Close();  // a second Close does nothing
  auto p = m->Proba(kURL);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "model not initialized");
}

// The runtime's telemetry client is off: loading, scoring and closing leave
// no device identifier or event store in the home folder and no debug file
// in the temporary folder, and once the last session is gone the runtime's
// environment is released (a later load makes a new one).
TEST(URLModelTest, NoTelemetryFilesAndEnvironmentReleased) {
  testsupport::TempDir home;
  ASSERT_FALSE(home.path().empty());
  // HOME points at an empty scratch folder, so any telemetry files would appear under its .cache.
  testsupport::EnvVar homeVar("HOME", home.path().c_str());
  // The variable is unset so the result depends on the model's own setting, not the environment.
  testsupport::EnvVar telemetryVar("ORT_DISABLE_TELEMETRY", nullptr);
  const std::string debugFile = "/tmp/mat-debug-" + std::to_string(::getpid()) + ".log";
  // The second round loads again after Close, so a new runtime environment must be made and must
  // also leave nothing behind.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    testing::internal::CaptureStdout();
    auto m = New(fixture("constant.onnx"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_TRUE((*m)->Proba(kURL));
    (*m)->Close();
  }
  EXPECT_FALSE(std::filesystem::exists(home.file(".cache")));
  EXPECT_FALSE(std::filesystem::exists(debugFile));
}

TEST(URLModelTest, InstanceWithoutSession) {
  URLModel empty;
  auto p = empty.Proba(kURL);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "model not initialized");
  empty.Close();
}

// Concurrent callers share one pair of tensors: each must get the value of
// its own URL.
TEST(URLModelTest, ConcurrentRunsKeepTheirOwnResults) {
  auto m = mustLoad("feature_00.onnx");  // the URL's length
  ASSERT_TRUE(m);
  std::atomic<int> wrong{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string url = "https://example.com/" + std::string(static_cast<size_t>(t) * 7, 'a');
      for (int i = 0; i < 200; ++i) {
        auto p = m->Proba(url);
        if (!p || *p != static_cast<double>(url.size())) ++wrong;
      }
    });
  }
  // Clearing the jthreads joins them before the count is read.
  threads.clear();
  EXPECT_EQ(wrong.load(), 0);
}

// A Close while requests run: each call either completes or reports the
// closed model; none touches released tensors.
TEST(URLModelTest, CloseWhileRunning) {
  auto m = mustLoad("constant.onnx");
  ASSERT_TRUE(m);
  std::atomic<int> ok{0}, closed{0}, other{0};
  std::atomic<bool> started{false};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        auto p = m->Proba(kURL);
        started = true;
        if (p && *p == 0.25) {
          ++ok;
        } else if (!p && p.error().message() == "model not initialized") {
          ++closed;
        } else {
          ++other;
        }
      }
    });
  }
  while (!started) std::this_thread::yield();
  m->Close();
  threads.clear();
  EXPECT_GT(ok.load(), 0);
  EXPECT_EQ(other.load(), 0);
  // Every one of the 2000 calls must have either succeeded or seen the closed model. A zero other
  // count means no stray value and no different error.
  EXPECT_EQ(ok + closed, 4 * 500);
}

}  // namespace
}  // namespace urlmodel
