/*
 * Table tests for the text-similarity helpers: NormalizeHomoglyphs folds look-alike characters and
 * lowers case, Levenshtein measures edits in characters, and LookalikeScore builds on both to
 * judge whether a candidate name imitates a canonical one. Each table row carries a name that is
 * streamed into the failure message, so a failing row can be found among the others.
 */
#include "textsim/textsim.h"

#include <gtest/gtest.h>

#include <string>

namespace textsim {
namespace {

// Folding comes before lowering, so listed capitals map straight to their Latin look-alike. Digits
// fold too: "0152" becomes "ols2", with the 2 kept. Other characters are only lowered or kept, and
// a byte that is not valid UTF-8 becomes U+FFFD.
TEST(NormalizeHomoglyphs, FoldsLowersAndKeeps) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // The invalid-byte input is split into two literals because "\xFFb" would otherwise read as one
  // longer hex escape.
  const Case cases[] = {
      {"empty", "", ""},
      {"cyrillic small o", "micr\u043Esoft", "microsoft"},
      {"cyrillic capitals fold before lowering", "\u0410\u0415\u0420", "aep"},
      {"greek nu small and capital differ", "\u03BD\u039D", "vn"},
      {"dotted and dotless i", "\u0130\u0131", "ii"},
      {"digits zero one five", "0152", "ols2"},
      {"upper-case latin lowered", "PayPal", "paypal"},
      {"other upper-case letters lowered", "\u00C9\u0394", "\u00E9\u03B4"},
      {"unlisted cyrillic kept", "\u0431", "\u0431"},
      {"invalid byte becomes replacement",
       std::string("a\xFF"
                   "b"),
       "a\uFFFDb"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeHomoglyphs(c.in), c.want) << c.name;
}

// A two-byte character counts as one: the empty-versus-two-characters row expects 2, not the 4
// bytes.
TEST(Levenshtein, CountsCharactersNotBytes) {
  struct Case {
    const char* name;
    std::string a, b;
    int64_t want;
  };
  const Case cases[] = {
      {"both empty", "", "", 0},
      {"one empty counts characters", "", "\u043E\u043E", 2},
      {"equal", "abc", "abc", 0},
      {"substitution of a two-byte character", "ab\u043E", "abo", 1},
      {"insertion", "paypal", "paypall", 1},
      {"deletion", "paypal", "papal", 1},
      {"kitten sitting", "kitten", "sitting", 3},
  };
  // Each pair is run both ways, so an asymmetric result fails as its "(swapped)" row.
  for (const Case& c : cases) {
    EXPECT_EQ(Levenshtein(c.a, c.b), c.want) << c.name;
    EXPECT_EQ(Levenshtein(c.b, c.a), c.want) << c.name << " (swapped)";
  }
}

// Trace of the rows: the candidate is trimmed and lowered (" PayPal.com " gives "paypal.com"),
// then folded. Distance 0 is "high" only when folding changed it, and not matched when it already
// equals the canonical. Distance 1 is "medium", and distance 2 is unmatched but still reported. A
// blank canonical gives an all-empty result, and a three-byte canonical gives only the unfolded
// candidate.
TEST(LookalikeScore, Table) {
  struct Case {
    const char* name;
    std::string candidate, canonical;
    LookalikeResult want;
  };
  const Case cases[] = {
      {"empty candidate", "", "paypal.com", {false, "", 0, ""}},
      {"blank canonical", "paypal.com", "  ", {false, "", 0, ""}},
      {"the canonical itself", " PayPal.com ", "paypal.com", {false, "", 0, "paypal.com"}},
      {"canonical of three bytes", "ab\u043E", "abo", {false, "", 0, "ab\u043E"}},
      {"folded character", "payp\u0430l.com", "paypal.com", {true, "high", 0, "paypal.com"}},
      {"digit one for l", "paypa1.com", "paypal.com", {true, "high", 0, "paypal.com"}},
      {"one letter added", "paypall.com", "paypal.com", {true, "medium", 1, "paypall.com"}},
      {"one letter dropped", "papal.com", "paypal.com", {true, "medium", 1, "papal.com"}},
      {"fold then one edit",
       "p\u0430yp\u0430ll.com",
       "paypal.com",
       {true, "medium", 1, "paypall.com"}},
      {"two edits", "paypalll.com", "paypal.com", {false, "", 2, "paypalll.com"}},
      // The canonical is not folded: its digit stays one edit away.
      {"canonical not folded", "Office.com", "0ffice.com", {true, "medium", 1, "office.com"}},
  };
  // Fields are compared one at a time, so a failure names the field that differs.
  for (const Case& c : cases) {
    LookalikeResult got = LookalikeScore(c.candidate, c.canonical);
    EXPECT_EQ(got.Matched, c.want.Matched) << c.name;
    EXPECT_EQ(got.Confidence, c.want.Confidence) << c.name;
    EXPECT_EQ(got.Distance, c.want.Distance) << c.name;
    EXPECT_EQ(got.Normalized, c.want.Normalized) << c.name;
  }
}

}  // namespace
}  // namespace textsim
