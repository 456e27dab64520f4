/*
 * Tests reading link addresses out of raw PDF bytes. The links helper runs runURIExtraction under
 * a deadline and keeps only each entry's URL, in the order returned. The tests cover how one
 * literal string is read, how addresses are gathered from plain objects and object streams, long
 * runs of unclosed or nested strings, and the cap on how many addresses are kept.
 */
#include "pdf/extract/uri.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"

namespace pdf {
namespace {

using pdftest::ManualClock;
using pdftest::rawPDF;

// Uses a deadline on a ManualClock, so the run does not depend on real time; a failed extraction
// is reported against the calling test.
std::vector<std::string> links(const std::string& doc) {
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  auto r = runURIExtraction(doc, dl);
  EXPECT_FALSE(r.err);
  std::vector<std::string> out;
  for (const auto& e : r.value) out.push_back(e.URL);
  return out;
}

// The cases show that escapes are not decoded: a backslash is dropped and the next character kept,
// so "\101" gives "101". An unclosed string runs to the end of the input, and input with no
// parenthesis gives an empty result.
TEST(URIExtraction, LiteralStrings) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"(https://a.example/x)", "https://a.example/x"},
      {"(a(b)c)", "a(b)c"},
      {"(a\\)b) tail", "a)b"},
      {"(a\\nb)", "anb"},
      {"(\\101)", "101"},
      {"(unclosed", "unclosed"},
      {"no paren", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readPDFLiteralStringURI(c.in), c.want) << c.in;
}

TEST(URIExtraction, AddressesOfADocument) {
  std::string plain = "<< /S /URI /URI (https://plain.example/a) >>";
  std::string inStream = pdftest::flateStreamObject(
      "<< /S /URI /URI (https://packed.example/b) >> << /URI ( https://plain.example/a ) >>",
      "/Type /ObjStm");
  // Five address strings go in and only two come out. The spaced copy of the plain address matches
  // the plain one, and the empty string is dropped. The address from the object stream is listed
  // first.
  EXPECT_EQ(links(rawPDF({plain, inStream, "<< /URI () >>"})),
            (std::vector<std::string>{"https://packed.example/b", "https://plain.example/a"}));
  EXPECT_TRUE(links("%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj").empty());
}

// Address strings that each run far (never closed, or nesting the next one)
// are sized in one walk; only those short enough to keep are read, so a
// short address nested in a long string is still found.
TEST(URIExtraction, LongRunsOfUnclosedOrNestedStrings) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> want;
  } cases[] = {
      {"a million unclosed strings",
       "/URI (http://1.2.3.4/x.zip) " + pdftest::repeated("/URI (", 1'000'000) +
           std::string(5000, 'a'),
       {"http://1.2.3.4/x.zip"}},
      {"nested in a string too long to keep",
       "/URI (" + std::string(5000, 'a') + " /URI (http://evil.example/a.zip) \\) )",
       {"http://evil.example/a.zip"}},
      {"nested in a string kept",
       "/URI (http://a.example/ /URI (http://b.example/))",
       {"http://a.example/ /URI (http://b.example/)", "http://b.example/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(links(rawPDF({"<< " + c.body + " >>"})), c.want) << c.name;
}

// The 5000-byte address is too long to keep. Of the 200 short ones, only the first kMaxURIs come
// back, h0 through h127, in document order.
TEST(URIExtraction, Limits) {
  std::vector<std::string> objs;
  objs.push_back("<< /URI (https://long.example/" + std::string(5000, 'a') + ") >>");
  for (int i = 0; i < 200; ++i)
    objs.push_back(base::format("<< /URI (https://h%d.example/) >>", i));
  auto got = links(rawPDF(objs));
  ASSERT_EQ(got.size(), kMaxURIs);
  EXPECT_EQ(got.front(), "https://h0.example/");
  EXPECT_EQ(got.back(), "https://h127.example/");
}

}  // namespace
}  // namespace pdf
