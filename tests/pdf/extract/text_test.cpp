#include "pdf/extract/text.h"

#include <gtest/gtest.h>

#include "pdf_test_docs.h"
#include "pdf_test_support.h"
#include "support/log_capture.h"
#include "support/test_support.h"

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

// Made by testdata/pdf_text/make_text_bomb.py: an ordinary page, a page
// whose one stream inflates to 4.5 MB of shown text, a page that draws a form
// bomb (10 MB of text), and an ordinary page.
const std::string kTextBomb = PELAGRIN_TESTDATA_DIR "/pdf_text/text_bomb.pdf";

// Small limits, so the bomb runs past them quickly under the sanitizers.
TextLimits smallLimits() {
  TextLimits l;
  l.docText = 64u << 10;
  l.pageText = 16u << 10;
  l.pageStrings = 32u << 10;
  l.docStrings = 96u << 10;
  l.pageContent = 1u << 20;
  l.docContent = 4u << 20;
  return l;
}

std::vector<std::string> pagesOf(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    out.push_back(text.substr(at, nl - at));
  return out;
}

TEST(Text, TextBombStopsAtThePageCapAndKeepsWhatWasRead) {
  const std::string doc = testsupport::readFile(kTextBomb);
  const TextLimits limits = smallLimits();
  auto r = runTextExtraction(doc, limits);
  ASSERT_FALSE(r.err);
  EXPECT_LE(r.value.size(), limits.docText);
  // Page ends are the extractor's own line ends as well; the pages are found
  // by their ordinary text.
  ASSERT_EQ(r.value.rfind("Invoice 4471 due on receipt\n", 0), 0u);
  size_t last = r.value.find("Remit to account 0099\n");
  ASSERT_NE(last, std::string::npos) << "the page after the bombs is read";
  EXPECT_EQ(last + 22, r.value.size());
  // Between them: the bomb page's first lines, at most the page cap.
  std::string bombs = r.value.substr(28, last - 28);
  EXPECT_GT(bombs.size(), 8u << 10);
  EXPECT_LE(bombs.size(), limits.pageText + 2);
  const std::string firstLine = pagesOf(bombs)[0];
  EXPECT_EQ(firstLine.size(), 70u);
}

TEST(Text, ExtractionStopsAtTheDocumentCap) {
  const std::string doc = testsupport::readFile(kTextBomb);
  TextLimits limits = smallLimits();
  limits.docText = 10000;
  auto r = runTextExtraction(doc, limits);
  ASSERT_FALSE(r.err);
  EXPECT_LE(r.value.size(), 10000u);
  EXPECT_GE(r.value.size(), 9000u);
  EXPECT_EQ(r.value.rfind("Invoice 4471 due on receipt\n", 0), 0u);
  EXPECT_EQ(r.value.find("Remit to account"), std::string::npos);
}

TEST(Text, PageCapCutsOnACharacterBoundary) {
  pdftest::Doc d;
  d.pageTexts = {"caf\xc3\xa9 au lait", "second"};
  TextLimits limits;
  limits.pageText = 4;  // inside the two bytes of the accented letter
  auto r = runTextExtraction(pdftest::build(d), limits);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value.substr(0, 4), "caf\n");
  EXPECT_EQ(r.value.substr(4), "seco\n");
}

}  // namespace
}  // namespace pdf
