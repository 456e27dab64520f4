#include "pdf/extract/uri.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"

namespace pdf {
namespace {

using pdftest::ManualClock;
using pdftest::rawPDF;

std::vector<std::string> links(const std::string& doc) {
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  auto r = runURIExtraction(doc, dl);
  EXPECT_FALSE(r.err);
  std::vector<std::string> out;
  for (const auto& e : r.value) out.push_back(e.URL);
  return out;
}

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
  EXPECT_EQ(links(rawPDF({plain, inStream, "<< /URI () >>"})),
            (std::vector<std::string>{"https://packed.example/b", "https://plain.example/a"}));
  EXPECT_TRUE(links("%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj").empty());
}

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
