/*
 * Tests finding and opening the ONNX Runtime shared library. PELAGRIN_ORT_LIBRARY is used only
 * when it holds an absolute path, and otherwise the configured default is used. openLibrary
 * rejects relative paths, missing files, libraries without the OrtGetApiBase entry point, and
 * runtimes that refuse the requested API version.
 */
#include "urlmodel/ort_api.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace urlmodel::ort {
namespace {

// Sets (or unsets) PELAGRIN_ORT_LIBRARY for one test.
struct EnvSetting : testsupport::EnvVar {
  explicit EnvSetting(const char* value) : EnvVar("PELAGRIN_ORT_LIBRARY", value) {}
};

TEST(OrtLibraryTest, ResolvesByAbsolutePathOnly) {
  {
    EnvSetting env("/opt/ort/libonnxruntime.so.1");
    auto p = resolveLibraryPath();
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, "/opt/ort/libonnxruntime.so.1");
  }
  {
    EnvSetting env("libonnxruntime.so.1");
    auto p = resolveLibraryPath();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(),
              "PELAGRIN_ORT_LIBRARY must name an absolute path, got \"libonnxruntime.so.1\"");
  }
  // An unset variable and an empty one both fall back to the default, which must itself be
  // absolute.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    // No library beside the test executable: the configured path.
    EnvSetting env(unset);
    auto p = resolveLibraryPath();
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, defaultLibraryPath());
    EXPECT_EQ(p->front(), '/');
  }
}

TEST(OrtLibraryTest, OpenChecksTheLibrary) {
  // This needs a working runtime at the default path reporting exactly version 1.30.0.
  auto lib = openLibrary(defaultLibraryPath());
  ASSERT_TRUE(lib) << lib.error().message();
  EXPECT_NE(lib->api, nullptr);
  EXPECT_EQ(lib->version, "1.30.0");

  struct Case {
    const char* name;
    std::string path;
    std::string message;  // a prefix
  };
  // The last two rows use the test libraries named by URLMODEL_NOT_ORT and URLMODEL_FAKE_ORT: one
  // lacks the entry point, and one answers no API version.
  const Case cases[] = {
      {"bare name", "libonnxruntime.so.1",
       "ONNX Runtime library path \"libonnxruntime.so.1\" is not absolute"},
      {"missing file", "/nonexistent/libonnxruntime.so.1", "load ONNX Runtime library: "},
      {"not the runtime", URLMODEL_NOT_ORT,
       std::string("load ONNX Runtime library ") + URLMODEL_NOT_ORT + ": no OrtGetApiBase"},
      {"older runtime", URLMODEL_FAKE_ORT,
       std::string("ONNX Runtime library ") + URLMODEL_FAKE_ORT +
           " (version 1.16.0) does not support API version 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = openLibrary(c.path);
    ASSERT_FALSE(r);
    // rfind with position 0 is a starts-with check, so the loader's own text may follow the
    // prefix.
    EXPECT_EQ(r.error().message().rfind(c.message, 0), 0u) << r.error().message();
  }
}

}  // namespace
}  // namespace urlmodel::ort
