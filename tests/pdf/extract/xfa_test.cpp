/*
 * Tests finding XFA forms and their scripts in raw PDF bytes. The xfa helper runs runXFAExtraction
 * under a ManualClock deadline and returns the whole result. The tests check whether a form is
 * reported present, which content type and code each script yields, the caps on script count and
 * script size, and the bound on how much inflated text is scanned.
 */
#include "pdf/extract/xfa.h"

#include <gtest/gtest.h>

#include "pdf/parse/rawscan.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"

namespace pdf {
namespace {

using pdftest::ManualClock;
using pdftest::rawPDF;

XFAResult xfa(const std::string& doc) {
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  return runXFAExtraction(doc, dl);
}

TEST(XFAExtraction, PresenceAndScripts) {
  // The form mixes single and double quoted contentType attributes. It also has a script with only
  // whitespace, which is expected to yield nothing, and a script with no contentType, which yields
  // an empty content type. The spaces around app.alert(1); are expected to be trimmed.
  const std::string form =
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template>"
      "<script contentType='application/x-javascript'> app.alert(1); </script>"
      "<script>   \n </script>"
      "<script contentType=\"application/x-formcalc\">$.rawValue = 1</script>"
      "<script>plain()</script></template></xdp:xdp>";
  struct Case {
    const char* name;
    std::string doc;
    bool present;
    std::vector<std::pair<std::string, std::string>> want;  // content type, code
  } cases[] = {
      {"no form", rawPDF({"<< /Type /Catalog >>"}), false, {}},
      {"/XFA but no script", rawPDF({"<< /AcroForm << /XFA 2 0 R >> >>"}), true, {}},
      {"schema namespace marker",
       rawPDF({"<< /X (http://www.xfa.org/schema/xfa-template/3.3/) >>"}),
       true,
       {}},
      {"form in a compressed stream",
       rawPDF({"<< /Type /Catalog >>", pdftest::flateStreamObject(form)}),
       true,
       {{"application/x-javascript", "app.alert(1);"},
        {"application/x-formcalc", "$.rawValue = 1"},
        {"", "plain()"}}},
      {"form in plain bytes",
       rawPDF({pdftest::streamObject(form)}),
       true,
       {{"application/x-javascript", "app.alert(1);"},
        {"application/x-formcalc", "$.rawValue = 1"},
        {"", "plain()"}}},
  };
  for (const auto& c : cases) {
    XFAResult r = xfa(c.doc);
    EXPECT_FALSE(r.err) << c.name;
    EXPECT_EQ(r.present, c.present) << c.name;
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& s : r.scripts) got.emplace_back(s.ContentType, s.Code);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// There are 65 short scripts and then one oversized script. Only the first kMaxXFAScripts are
// kept, ending at s63, so the oversized one is never reached.
TEST(XFAExtraction, Limits) {
  std::string many = "<xdp:xdp>";
  for (int i = 0; i < 65; ++i) many += "<script>s" + std::to_string(i) + "</script>";
  many += "<script>" + std::string(kXFAScriptByteCap + 5, 'x') + "</script>";
  XFAResult r = xfa(rawPDF({pdftest::streamObject(many)}));
  ASSERT_EQ(r.scripts.size(), kMaxXFAScripts);
  EXPECT_EQ(r.scripts.back().Code, "s63");

  // A lone script longer than kXFAScriptByteCap is kept but cut to exactly that many bytes. This
  // holds even though the document has no closing xdp tag.
  r = xfa(rawPDF({pdftest::streamObject("<xdp:xdp><script>" +
                                        std::string(kXFAScriptByteCap + 5, 'x') + "</script>")}));
  ASSERT_EQ(r.scripts.size(), 1u);
  EXPECT_EQ(r.scripts[0].Code.size(), kXFAScriptByteCap);
}

TEST(XFAExtraction, ScanTextStopsNear16MiB) {
  // Three streams of 8 MiB each once inflated: after two the scan text is
  // past 16 MiB, so the third (holding the form) and the raw bytes are left
  // out.
  std::string big = pdftest::flateStreamObject(std::string(kInflateZlibCap, ' '));
  std::string doc = rawPDF({big, big, pdftest::flateStreamObject("<xdp:xdp><script>x()</script>")});
  XFAResult r = xfa(doc);
  // This is false only because the scan stopped before the stream holding the form, not because
  // the form is missing.
  EXPECT_FALSE(r.present);
}

}  // namespace
}  // namespace pdf
