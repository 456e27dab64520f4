/*
 * Table-driven unit tests for the raw byte scanners that read PDF text without a full parse:
 * white-space classification, literal and hex string readers, stream-or-string extraction from an
 * object body, zlib inflation with its size caps, case-folding substring search and the
 * encryption-error check. Each test feeds hand-written or zlib-compressed inputs built by the
 * pdftest helpers and compares the result to exact expected bytes. The expectations fix edge
 * behaviour such as unclosed strings, dropped hex digits and truncated compressed data.
 */
#include "pdf/parse/rawscan.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "pdf_test_docs.h"

namespace pdf {
namespace {

TEST(RawScan, IsPDFSpace) {
  // The six bytes the PDF grammar treats as white space: NUL, tab, line feed, form feed, carriage
  // return and space.
  for (unsigned c : {0u, 9u, 10u, 12u, 13u, 32u})
    EXPECT_TRUE(isPDFSpace(static_cast<unsigned char>(c))) << c;
  // Vertical tab and non-breaking space do not count here, and '/' is a delimiter rather than
  // white space.
  for (unsigned c : {11u, unsigned('a'), 0xA0u, unsigned('/')})
    EXPECT_FALSE(isPDFSpace(static_cast<unsigned char>(c))) << c;
}

// The cases show that nested parentheses balance, that an octal escape loses only its backslash
// and keeps its digits as text, that a missing close returns what was read, and that input not
// starting with '(' returns empty.
TEST(RawScan, ReadPDFLiteralString) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"nested", "(a(b)c)", "a(b)c"},
      {"escaped paren", "(a\\)b)", "a)b"},
      {"octal digits kept", "(\\101)", "101"},
      {"named escapes", "(\\b\\f\\n\\r\\t\\\\)", "\b\f\n\r\t\\"},
      {"stops at close", "(ab) (cd)", "ab"},
      {"unclosed runs to end", "(abc", "abc"},
      {"trailing backslash kept", "(ab\\", "ab\\"},
      {"not a string", "abc)", ""},
      {"empty", "", ""},
      {"empty string", "()", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readPDFLiteralString(c.in), c.want) << c.name;
}

TEST(RawScan, LiteralStringStopsPastTwoMiB) {
  // Three MiB of plain bytes: the reader stops one byte past kLiteralStringCap, so the result is
  // cap + 1 long rather than the whole input.
  std::string in = "(" + std::string(3u << 20, 'x') + ")";
  EXPECT_EQ(readPDFLiteralString(in).size(), kLiteralStringCap + 1);
  // Escapes alone do not trigger the test; the next plain byte does.
  std::string esc = "(" + std::string(kLiteralStringCap, 'x');
  for (int i = 0; i < 10; ++i) esc += "\\n";
  esc += "yz)";
  // Worked count: cap plain bytes plus ten escapes, each giving one byte, reach cap + 10
  // unchecked; the plain 'y' then trips the cap for cap + 11, and 'z' is never read.
  EXPECT_EQ(readPDFLiteralString(esc).size(), kLiteralStringCap + 11);
}

// White space is not skipped: in "<48 65>" the pairs are "48" (H), then " 6", which is dropped
// like "4G", and then a lone "5" before '>', which is dropped as an odd last digit.
TEST(RawScan, ReadPDFHexString) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"blank breaks the pairs", "<48 65>", "H"},
      {"pairs", "<48656c6C6f>", "Hello"},
      {"odd last digit dropped", "<414>", "A"},
      {"bad pair dropped", "<4G41>", "A"},
      {"no close", "<4142", ""},
      {"empty", "<>", ""},
      {"stops at first close", "<41>42>", "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(readPDFHexString(c.in), c.want) << c.name;
}

// Stream data runs from after the CRLF or LF past "stream" up to "endstream", ignoring /Length, so
// the newline before endstream stays; data under /FlateDecode that fails to inflate comes back
// raw.
TEST(RawScan, ExtractStreamOrString) {
  std::string packed = pdftest::zlibCompress("inflated text");
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  } cases[] = {
      {"plain stream", "<< /Length 5 >>\nstream\r\nhello\nendstream", "hello\n"},
      {"flate stream", "<< /Filter /FlateDecode >>\nstream\n" + packed + "endstream",
       "inflated text"},
      {"flate name but not zlib", "<< /Filter /FlateDecode >>\nstream\nnot zlib endstream",
       "not zlib "},
      {"no endstream", "<< >>\nstream\nabc", ""},
      {"literal string", "<< /JS (app.alert\\(1\\)) >>", "app.alert(1)"},
      {"nothing", "<< /JS 5 0 R >>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extractStreamOrString(c.body), c.want) << c.name;
}

TEST(RawScan, InflationCapsAndFailures) {
  std::string big(10u << 20, 'a');
  // Ten MiB of 'a' compressed: each inflater stops exactly at its own cap, so the output size
  // equals that cap.
  std::string packed = pdftest::zlibCompress(big);
  EXPECT_EQ(flateDecode(packed).size(), kFlateDecodeCap);
  EXPECT_EQ(inflateZlib(packed).size(), kInflateZlibCap);
  // Truncated data keeps what came out before the end.
  std::string small = pdftest::zlibCompress(std::string(100000, 'b'));
  // Half the compressed data of 100000 'b': the partial output is kept, non-empty and all 'b',
  // instead of being dropped on the error.
  std::string truncated = flateDecode(small.substr(0, small.size() / 2));
  EXPECT_GT(truncated.size(), 0u);
  EXPECT_EQ(truncated, std::string(truncated.size(), 'b'));
  // No zlib header: nothing.
  EXPECT_EQ(flateDecode("plain bytes"), "");
  EXPECT_EQ(inflateZlib(""), "");
}

TEST(RawScan, ContainsAnyFold) {
  EXPECT_TRUE(containsAnyFold("File is ENCRYPTED", {"encrypted"}));
  // An empty needle matches any haystack, while an empty needle list matches nothing.
  EXPECT_TRUE(containsAnyFold("x", {"nope", ""}));
  EXPECT_FALSE(containsAnyFold("x", {}));
  EXPECT_FALSE(containsAnyFold("abc", {"abd"}));
  // Only A-Z are folded.
  EXPECT_FALSE(containsAnyFold("\xC3\x89", {"\xC3\xA9"}));
}

TEST(RawScan, IsEncryptedErr) {
  // No error means not encrypted; the match ignores letter case, as "/ENCRYPT" shows, and an
  // unrelated parse error does not match.
  EXPECT_FALSE(isEncryptedErr(std::nullopt));
  EXPECT_TRUE(isEncryptedErr(base::Error("memory.pdf: invalid password")));
  EXPECT_TRUE(isEncryptedErr(base::Error("unsupported /ENCRYPT filter")));
  EXPECT_FALSE(isEncryptedErr(base::Error("xref not found")));
}

}  // namespace
}  // namespace pdf
