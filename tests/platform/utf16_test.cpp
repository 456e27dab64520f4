/*
 * Tests UTF-16 to UTF-8 conversion, which stops at the first NUL and replaces each lone surrogate
 * with the replacement character's bytes. The UTF-8 to UTF-16 direction converts whole pairs but
 * refuses text with an embedded NUL, returning "invalid argument".
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(UTF16, ToStringCutsAtTheFirstNulAndReplacesLoneSurrogates) {
  struct Case {
    const char* name;
    std::u16string in;
    std::string want;
  };
  const Case cases[] = {
      {"ascii", u"ada", "ada"},
      {"cut at NUL", std::u16string(u"ada\0junk", 8), "ada"},
      {"accented", u"J\u00f6rg", "J\xc3\xb6rg"},
      {"pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"lone high", std::u16string(1, char16_t(0xD800)) + u"a",
       "\xef\xbf\xbd"
       "a"},
      {"lone low", std::u16string(1, char16_t(0xDC00)), "\xef\xbf\xbd"},
      {"empty", u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16ToString(c.in), c.want) << c.name;
}

TEST(UTF16, FromStringRefusesNul) {
  auto r = utf16FromString("CONTOSO\\J\xc3\xb6rg\xf0\x9f\x98\x80");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, u"CONTOSO\\J\u00f6rg\U0001F600");
  // The length 3 keeps the NUL inside the string instead of ending it.
  auto bad = utf16FromString(std::string("a\0b", 3));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid argument");
}

}  // namespace
}  // namespace platform
