#include "pdf/extract/text.h"

#include <gtest/gtest.h>

#include "pdf_test_docs.h"
#include "pdf_test_support.h"

namespace pdf {
namespace {

TEST(Text, EveryPageFollowedByALineFeed) {
  pdftest::Doc d;
  d.pageTexts = {"Hello world", "", "Wire funds today"};
  auto r = runTextExtraction(pdftest::build(d));
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value, "Hello world\n\nWire funds today\n");
}

TEST(Text, LockedDocumentIsRefused) {
  pdftest::Doc d;
  d.pageTexts = {"Hidden"};
  d.userPassword = "pw";
  auto r = runTextExtraction(pdftest::build(d));
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.value, "");
}

TEST(Text, UnreadableDocumentIsAnErrorAndQuiet) {
  pdftest::LogCapture log;
  testing::internal::CaptureStderr();
  auto r = runTextExtraction("%PDF-1.4\ngarbage");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.err);
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace pdf
