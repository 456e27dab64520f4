#include "base/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "go_cases.h"

namespace {

using gocases::unquote;

TEST(Strings, CaseMappingMatchesGo) {
  for (const auto& row : gocases::cases("lower")) {
    EXPECT_EQ(base::toLower(unquote(row[0])), unquote(row[1])) << "lower " << row[0];
  }
  for (const auto& row : gocases::cases("upper")) {
    EXPECT_EQ(base::toUpper(unquote(row[0])), unquote(row[1])) << "upper " << row[0];
  }
}

// Every ASCII byte at every place of an eight-byte word, and a byte
// above ASCII anywhere, which leaves the fast path.
TEST(Strings, CaseMappingOfEveryASCIIByteAtEveryOffset) {
  std::string all;
  for (int c = 0; c < 0x80; c++) all.push_back(static_cast<char>(c));
  auto byByte = [](std::string s, bool lower) {
    for (char& c : s) {
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
  };
  for (size_t shift = 0; shift < 8; shift++) {
    const std::string s = std::string(shift, 'Q') + all;
    EXPECT_EQ(base::toLower(s), byByte(s, true)) << shift;
    EXPECT_EQ(base::toUpper(s), byByte(s, false)) << shift;
    std::string mixed = s;
    mixed.insert(shift + 9, "\xc3\x89");  // É
    EXPECT_EQ(base::toLower(mixed),
              byByte(s.substr(0, shift + 9), true) + "\xc3\xa9" + byByte(s.substr(shift + 9), true))
        << shift;
  }
}

TEST(Strings, TrimSpaceMatchesGo) {
  for (const auto& row : gocases::cases("trim")) {
    EXPECT_EQ(base::trimSpace(unquote(row[0])), unquote(row[1])) << row[0];
  }
}

// Texts with one visible ASCII end and white space, or a byte above ASCII,
// at the other.
TEST(Strings, TrimSpaceWithOneEndPlain) {
  const std::pair<const char*, const char*> rows[] = {
      {"x\u3000", "x"},   {"\u00a0x", "x"},           {"x \t", "x"}, {"\nx", "x"}, {"a b", "a b"},
      {"x\xff", "x\xff"}, {"\x7fx\x7f", "\x7fx\x7f"},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(base::trimSpace(in), want) << in;
}

// The letter checks read a block of bytes at a time (the last block
// overlapping the one before): a capital, a small letter or a byte above
// ASCII must be found at any place of a text of any length, and the bytes
// next to the letter ranges must not count.
TEST(Strings, LetterChecksFindEveryPlace) {
  EXPECT_FALSE(base::hasUpperOrNonASCII(""));
  for (size_t n = 1; n <= 40; ++n) {
    const std::string plain(n, '5');
    EXPECT_FALSE(base::hasUpperOrNonASCII(plain)) << n;
    EXPECT_FALSE(base::hasLowerOrNonASCII(plain)) << n;
    for (size_t at = 0; at < n; ++at) {
      for (const char c : {'A', 'Z', 'a', 'z', '@', '[', '`', '{', '\x80', '\xff'}) {
        std::string t = plain;
        t[at] = c;
        const bool above = static_cast<unsigned char>(c) >= 0x80;
        EXPECT_EQ(base::hasUpperOrNonASCII(t), above || (c >= 'A' && c <= 'Z')) << n << "/" << at;
        EXPECT_EQ(base::hasLowerOrNonASCII(t), above || (c >= 'a' && c <= 'z')) << n << "/" << at;
      }
    }
  }
}

// lowerView gives what toLower gives: the text itself when it is plain
// lower-case ASCII, else the scratch, which a later call may reuse.
TEST(Strings, LowerViewIsToLowerWithoutACopyWhenLower) {
  struct Row {
    std::string in;
    bool itself;
  };
  const Row rows[] = {
      {"", true},
      {"abc.example", true},
      {"aBc", false},
      {"ABC", false},
      {"abc-Z", false},
      {"\xc3\x89"
       "COLE",
       false},
      {"\xc3\xa9"
       "cole",
       false},
      {"ab\xff", false},
      {"a.b/\xe2\x80\xa8", false},
  };
  std::string scratch = "left over from before";
  for (const Row& r : rows) {
    const std::string_view got = base::lowerView(r.in, scratch);
    EXPECT_EQ(got, base::toLower(r.in)) << r.in;
    EXPECT_EQ(got.data() == r.in.data(), r.itself) << r.in;
  }
}

TEST(Strings, FieldsMatchesGo) {
  for (const auto& row : gocases::cases("fields")) {
    std::vector<std::string> want;
    if (row.size() > 1 && !row[1].empty()) {
      // Quoted fields separated by blanks (a quoted field never holds a raw blank).
      std::string rest = row[1];
      size_t start = 0;
      while (start < rest.size()) {
        size_t sp = rest.find("\" \"", start);
        size_t end = sp == std::string::npos ? rest.size() : sp + 1;
        want.push_back(unquote(rest.substr(start, end - start)));
        start = end + 1;
      }
    }
    std::string in = unquote(row[0]);
    std::vector<std::string> got;
    for (auto f : base::fields(in)) got.emplace_back(f);
    EXPECT_EQ(got, want) << row[0];
  }
}

TEST(Strings, EqualFoldMatchesGo) {
  for (const auto& row : gocases::cases("fold")) {
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(base::equalFold(unquote(row[0]), unquote(row[1])), row[2] == "true")
        << row[0] << " " << row[1];
  }
}

TEST(Strings, RunesAndRepairMatchGo) {
  for (const auto& row : gocases::cases("runes")) {
    std::string in = unquote(row[0]);
    EXPECT_EQ(base::runeCount(in), std::stoul(row[1])) << row[0];
    EXPECT_EQ(base::isValidUTF8(in), row[2] == "true") << row[0];
    EXPECT_EQ(base::repairUTF8(in), unquote(row[3])) << row[0];
  }
}

// Every code point, against Go's tables (the Unicode of that Go release):
// the simple case mappings, SimpleFold, IsPrint and IsSpace agree, also for
// runes that only a later Unicode version assigns (Go leaves them alone).
TEST(Strings, RuneTablesMatchGo) {
  auto runs = gocases::runeRuns();
  auto print = gocases::expand(runs["print"]);
  auto space = gocases::expand(runs["space"]);
  auto lower = gocases::expand(runs["lower"]);
  auto upper = gocases::expand(runs["upper"]);
  auto fold = gocases::expand(runs["fold"]);
  int failures = 0;
  for (char32_t r = 0; r < 0x110000 && failures < 20; ++r) {
    bool isSpace = space[r] != 0;
    if (base::isSpace(r) != isSpace) {
      ADD_FAILURE() << std::hex << "isSpace U+" << static_cast<uint32_t>(r);
      ++failures;
    }
    // Every rune, assigned or not: Go maps an unassigned one to itself.
    auto check = [&](const char* what, char32_t got, long delta) {
      char32_t want = static_cast<char32_t>(static_cast<long>(r) + delta);
      if (got != want) {
        ADD_FAILURE() << std::hex << what << " U+" << static_cast<uint32_t>(r) << ": got U+"
                      << static_cast<uint32_t>(got) << ", Go U+" << static_cast<uint32_t>(want);
        ++failures;
      }
    };
    check("lower", base::simpleLower(r), lower[r]);
    check("upper", base::simpleUpper(r), upper[r]);
    check("fold", base::simpleFold(r), fold[r]);
    if (base::isPrint(r) != (print[r] != 0)) {
      ADD_FAILURE() << std::hex << "isPrint U+" << static_cast<uint32_t>(r);
      ++failures;
    }
  }
}

TEST(Strings, DecodeRune) {
  struct Row {
    const char* name;
    std::string in;
    char32_t rune;
    size_t width;
  };
  const Row rows[] = {
      {"ascii", "a", 'a', 1},
      {"two", "\xc3\xa9", 0xE9, 2},
      {"three", "\xe2\x82\xac", 0x20AC, 3},
      {"four", "\xf0\x9f\x98\x80", 0x1F600, 4},
      {"overlong", "\xc0\xaf", base::kReplacementChar, 1},
      {"surrogate", "\xed\xa0\x80", base::kReplacementChar, 1},
      {"above max", "\xf4\x90\x80\x80", base::kReplacementChar, 1},
      {"truncated", "\xe2\x82", base::kReplacementChar, 1},
      {"lone continuation", "\x80", base::kReplacementChar, 1},
      {"encoded U+FFFD", "\xef\xbf\xbd", 0xFFFD, 3},
  };
  for (const Row& r : rows) {
    size_t w = 0;
    EXPECT_EQ(base::decodeRune(r.in, 0, w), r.rune) << r.name;
    EXPECT_EQ(w, r.width) << r.name;
  }
}

TEST(Strings, AppendRuneReplacesInvalidRunes) {
  std::string out;
  base::appendRune(out, 0xD800);
  base::appendRune(out, 0x110000);
  base::appendRune(out, 0x10FFFF);
  EXPECT_EQ(out, "\xef\xbf\xbd\xef\xbf\xbd\xf4\x8f\xbf\xbf");
}

TEST(Strings, ASCIIHelpers) {
  EXPECT_TRUE(base::containsFoldASCII("Hello WORLD", "o wor"));
  EXPECT_TRUE(base::containsFoldASCII("abc", ""));
  EXPECT_FALSE(base::containsFoldASCII("ab", "abc"));
  EXPECT_FALSE(base::containsFoldASCII("\xc3\xa9", "\xc3\x89"));  // bytes, not letters
  EXPECT_EQ(base::toLowerASCII("MiXeD \xc3\x89"), "mixed \xc3\x89");
}

}  // namespace
