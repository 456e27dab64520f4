/*
 * Tests the FontMatrix checks. hasNonNumericToken is run on the raw text of an array.
 * runFontMatrixExtraction reports arrays with non-numeric content, together with the BaseFont and
 * Subtype of a font dictionary lying close enough before the array. Cases cover literal strings,
 * the injection pattern, the look-back bound, the cap on issues and the length of the raw text
 * kept.
 */
#include "pdf/extract/font_matrix.h"

#include <gtest/gtest.h>

#include "pdf_test_docs.h"
#include "pdf_test_support.h"

namespace pdf {
namespace {

using pdftest::ManualClock;

// Any error from the run is recorded as a test failure, and only the issues are returned.
std::vector<FontMatrixIssue> issues(const std::string& doc) {
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  auto r = runFontMatrixExtraction(doc, dl);
  EXPECT_FALSE(r.err);
  return r.value;
}

TEST(FontMatrix, NonNumericTokens) {
  // Only digits with an optional leading minus and a fraction count as numeric, so an exponent, a
  // leading plus and a trailing dot are flagged. A string ending at its first ")" is passed over.
  struct Case {
    const char* content;
    bool want;
  } cases[] = {
      {"0.001 0 0 0.001 0 0", false},
      {"1 0 0 1 -0.5 .25", false},
      {"1 0 0 1 0 /A", true},
      {"1e3 0 0 1 0 0", true},
      {"+1 0 0 1 0 0", true},
      {"1. 0 0 1 0 0", true},
      {"1 0 0 1 0 (abc)", false},
      // The string pattern ends at the first ")", escaped or not: "b)" is left.
      {"1 0 0 1 0 (a\\)b)", true},
  };
  for (const auto& c : cases) EXPECT_EQ(hasNonNumericToken(c.content), c.want) << c.content;
}

TEST(FontMatrix, IssuesOfADocument) {
  // The numeric matrix gives no issue. The Type3 matrix holds a literal string with script text
  // after an escaped backslash, and the last holds a name.
  std::string doc = pdftest::rawPDF({
      "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FontMatrix [0.001 0 0 0.001 0 0] >>",
      "<< /Type /Font /Subtype /Type3 /BaseFont /Evil /FontMatrix [1 0 0 1 0 (1\\\\);alert(1)//)] "
      ">>",
      "<< /Type /Font /Subtype /Type3 /BaseFont /Named /FontMatrix [1 0 0 1 0 /A] >>",
  });
  auto got = issues(doc);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].BaseFont, "Evil");
  EXPECT_EQ(got[0].Subtype, "Type3");
  EXPECT_TRUE(got[0].HasLiteralString);
  EXPECT_EQ(got[1].BaseFont, "Named");
  EXPECT_FALSE(got[1].HasLiteralString);
  EXPECT_FALSE(got[1].HasInjectionPattern);
  EXPECT_EQ(got[1].RawContent, "1 0 0 1 0 /A");

  // "(1\)" : digits, one backslash, closing parenthesis.
  got = issues("%PDF-1.7\n<< /BaseFont /X /FontMatrix [1 0 0 1 0 (1\\)] >>");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].HasInjectionPattern);
}

TEST(FontMatrix, LookBackAndLimits) {
  // The font dictionary lies 2,100 bytes before the array: outside the
  // look-back.
  std::string far = "%PDF-1.7\n<< /BaseFont /Far /Subtype /Type1" + std::string(2100, ' ') +
                    "/FontMatrix [/A] >>";
  // The issue is still reported, but its font fields are empty because no dictionary lies within
  // the look-back.
  auto got = issues(far);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].BaseFont, "");
  EXPECT_EQ(got[0].Subtype, "");

  // Forty small arrays and one holding a 1100-byte name: the count stops at kMaxFontMatrixIssues,
  // and the long array on its own gives no issue at all.
  std::string many = "%PDF-1.7\n";
  for (int i = 0; i < 40; ++i) many += "/FontMatrix [/A]\n";
  many += "/FontMatrix [/" + std::string(1100, 'B') + "]\n";
  EXPECT_EQ(issues(many).size(), kMaxFontMatrixIssues);
  EXPECT_TRUE(issues("%PDF-1.7\n/FontMatrix [/" + std::string(1100, 'B') + "]").empty());

  // A 1000-byte name is still reported, with its raw text cut to kFontMatrixKeptText.
  std::string kept = "%PDF-1.7\n/FontMatrix [/" + std::string(1000, 'C') + "]";
  got = issues(kept);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].RawContent.size(), kFontMatrixKeptText);
}

}  // namespace
}  // namespace pdf
