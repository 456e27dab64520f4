#include "pdf/extract/text_budget.h"

#include <gtest/gtest.h>

#include "pdf/extract/text.h"
#include "pdf/parse/stream.h"
#include "pdf_test_docs.h"
#include "pdf_test_hostile.h"
#include "support/test_support.h"

namespace pdf {
namespace {

const std::string kTextBomb = PELAGRIN_TESTDATA_DIR "/pdf_text/text_bomb.pdf";

TEST(TextBudget, OrdinaryDocumentsAreNotCut) {
  pdftest::Doc d;
  d.pageTexts = {"Hello world", "", "Wire funds today"};
  auto b = measureTextBudget(pdftest::build(d), TextLimits{});
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->cuts.empty());
}

TEST(TextBudget, TheProductLimitsCutBothBombPages) {
  const std::string doc = testsupport::readFile(kTextBomb);
  auto b = measureTextBudget(doc, TextLimits{});
  ASSERT_TRUE(b);
  ASSERT_EQ(b->cuts.size(), 2u);
  // The stream bomb is cut inside its content, after a megabyte of strings.
  EXPECT_EQ(b->cuts[0].page, 1u);
  EXPECT_GT(b->cuts[0].content.size(), 1u << 20);
  EXPECT_LT(b->cuts[0].content.size(), 2u << 20);
  EXPECT_EQ(b->cuts[0].content.rfind("BT /F1 8 Tf", 0), 0u);
  // The form bomb: one drawing of the form (a million string bytes) fits,
  // the page is cut before the second.
  EXPECT_EQ(b->cuts[1].page, 2u);
  EXPECT_EQ(b->cuts[1].content, "/X Do\n");
}

TEST(TextBudget, TheCutCopyKeepsEveryOtherPage) {
  const std::string doc = testsupport::readFile(kTextBomb);
  auto b = measureTextBudget(doc, TextLimits{});
  ASSERT_TRUE(b);
  auto copy = applyTextBudget(doc, *b);
  ASSERT_TRUE(copy);
  auto again = measureTextBudget(*copy, TextLimits{});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->cuts.empty());
  QPDF q;
  q.processMemoryFile("copy.pdf", copy->data(), copy->size());
  EXPECT_EQ(q.getAllPages().size(), 4u);
}

TEST(TextBudget, DocumentShareEndsAcrossPages) {
  // Three pages of 100 string bytes against a document share of 250.
  pdftest::Doc d;
  d.pageTexts = {std::string(100, 'a'), std::string(100, 'b'), std::string(100, 'c')};
  TextLimits l;
  l.docStrings = 250;
  auto b = measureTextBudget(pdftest::build(d), l);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->cuts.size(), 1u);
  EXPECT_EQ(b->cuts[0].page, 2u);
  // Cut where its string starts.
  EXPECT_EQ(b->cuts[0].content, "BT /F1 12 Tf 72 720 Td ");
}

// A page's font whose character map or program is behind more filters
// than the decoders take is read from a copy in which that stream is
// empty; at the bound it is read as it is. The fraud page's text stays.
TEST(TextBudget, FontStreamsPastTheFilterBoundAreHandedOverEmpty) {
  for (const char* key : {"/ToUnicode", "/FontFile"}) {
    for (size_t layers : {kMaxFilterDepth, kMaxFilterDepth + 1}) {
      const bool refused = layers > kMaxFilterDepth;
      const std::string doc = pdftest::deepFontDoc(layers, key);
      auto b = measureTextBudget(doc, TextLimits{});
      ASSERT_TRUE(b) << key;
      EXPECT_EQ(b->refusedFontStreams.size(), refused ? 1u : 0u) << key << layers;
      EXPECT_EQ(b->fontPages, refused ? std::vector<size_t>{1} : std::vector<size_t>{})
          << key << layers;
      auto copy = applyTextBudget(doc, *b);
      ASSERT_TRUE(copy) << key;
      QPDF q;
      q.processMemoryFile("copy.pdf", copy->data(), copy->size());
      QPDFObjectHandle page = q.getAllPages().at(1);
      QPDFObjectHandle font = page.getKey("/Resources").getKey("/Font").getKey("/F2");
      QPDFObjectHandle deep = std::string(key) == "/ToUnicode"
                                  ? font.getKey(key)
                                  : font.getKey("/FontDescriptor").getKey(key);
      ASSERT_TRUE(deep.isStream()) << key;
      EXPECT_EQ(deep.getRawStreamData()->getSize() == 0, refused) << key << layers;
      Extracted<std::string> text = runTextExtraction(doc, TextLimits{});
      EXPECT_NE(text.value.find("routing 021000021"), std::string::npos) << key << layers;
    }
  }
}

TEST(TextBudget, UnreadableDocumentHasNoBudget) {
  EXPECT_FALSE(measureTextBudget("%PDF-1.4\ngarbage", TextLimits{}));
}

}  // namespace
}  // namespace pdf
