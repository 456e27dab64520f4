#include "pdf/extract/text.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "pdf_test_docs.h"
#include "pdf_test_hostile.h"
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

// Pages read on several threads join into the text one thread reads, byte
// for byte: where the document's cap falls inside a page or inside a
// letter (the page after it then still gives its line feed), where cut
// pages come from the copy of the document, and where the text library's
// own page tree is bridged through the copy.
TEST(Text, PagesReadSideBySideGiveTheTextOfOneThread) {
  pdftest::Doc d;
  for (int i = 0; i < 23; ++i) {
    d.pageTexts.push_back(base::format("page %d caf\xc3\xa9 %s", i, std::string(i % 9, 'x')));
  }
  const std::string doc = pdftest::build(d);
  TextLimits capInPage;
  capInPage.docText = 200;
  // The builder writes the letter in two bytes of WinAnsi, each two of
  // UTF-8; the cap falls inside the first of page 1.
  TextLimits capInLetter;
  capInLetter.docText = 27;
  struct Case {
    const char* name;
    std::string doc;
    TextLimits limits;
    std::string expected;  // empty: checked only against one thread
  } cases[] = {
      {"every page", doc, {}, ""},
      {"the document's cap inside a page", doc, capInPage, ""},
      {"the document's cap inside a letter", doc, capInLetter,
       "page 0 caf\xc3\x83\xc2\xa9\npage 1 caf\n\n"},
      {"cut pages read from the copy", testsupport::readFile(kTextBomb), smallLimits(), ""},
      {"a page tree bridged through the copy", pdftest::countLieDoc("7"), {}, ""},
  };
  for (const auto& c : cases) {
    auto one = runTextExtraction(c.doc, c.limits, nullptr, nullptr, 1);
    ASSERT_FALSE(one.err) << c.name;
    EXPECT_GT(one.value.size(), 20u) << c.name;
    if (!c.expected.empty()) {
      EXPECT_EQ(one.value, c.expected) << c.name;
    }
    for (int threads = 2; threads <= kMaxTextThreads; ++threads) {
      auto many = runTextExtraction(c.doc, c.limits, nullptr, nullptr, threads);
      EXPECT_FALSE(many.err) << c.name;
      EXPECT_EQ(many.value, one.value) << c.name << " on " << threads << " threads";
    }
  }
}

// Once the deadline passes, the text is a run of whole pages from the
// first, whichever thread read which page. Time moves at every reading of
// the clock, by steps that let the deadline pass at different pages.
TEST(Text, TheDeadlineLeavesARunOfWholePagesFromTheFirst) {
  pdftest::Doc d;
  for (int i = 0; i < 40; ++i) d.pageTexts.push_back(base::format("page %d", i));
  const std::string doc = pdftest::build(d);
  const std::string whole = runTextExtraction(doc).value;
  bool cutInside = false;
  for (int64_t stepMs : {40, 60, 80, 100, 120, 150}) {
    for (int threads = 1; threads <= kMaxTextThreads; ++threads) {
      pdftest::ManualClock clock;
      Deadline dl(clock, kParseDeadline);
      clock.setStepOnRead(base::Duration(stepMs * 1'000'000));
      auto r = runTextExtraction(doc, {}, &dl, nullptr, threads);
      ASSERT_FALSE(r.err);
      EXPECT_EQ(whole.compare(0, r.value.size(), r.value), 0) << threads << ": " << r.value;
      EXPECT_TRUE(r.value.empty() || r.value.back() == '\n') << threads;
      cutInside = cutInside || (!r.value.empty() && r.value.size() < whole.size());
    }
  }
  EXPECT_TRUE(cutInside);
}

}  // namespace
}  // namespace pdf
