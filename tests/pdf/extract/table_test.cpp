// The extractor table: each stage ends in time with what it has, and the
// findings of the later stages survive a hostile construct in an earlier one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/format.h"
#include "pdf/parse/pipeline.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"

namespace pdf {
namespace {

using pdftest::ManualClock;
using pdftest::rawPDF;

// Runs the row of `label` alone on `doc`.
ParsedPDF runStage(const std::string& label, const std::string& doc, const Deadline& dl) {
  ParsedPDF rec;
  ScanText scan;
  for (const ExtractorRow& row : extractorTable()) {
    if (label != row.label) continue;
    ExtractContext x{doc, dl, rec, &scan};
    row.run(x);
  }
  return rec;
}

size_t lines(const std::string& s) {
  return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// A stage that sees the deadline pass stops at the next page, object or
// match and stores what it has found so far: time passes at every reading
// of the clock, so a deadline of six seconds passes some units in.
TEST(ExtractorTable, AStageThatSeesTheDeadlinePassKeepsWhatItHas) {
  constexpr int kUnits = 40;
  pdftest::Doc pages, images, fonts;
  std::vector<std::string> js, links, xfa = {"<< /XFA 2 0 R >>"};
  for (int i = 0; i < kUnits; ++i) {
    pages.pageTexts.push_back(base::format("page %d", i));
    pdftest::Image img;
    img.colorSpace = "/DeviceGray";
    img.width = img.height = 2;
    img.data = "abcd";
    images.pageTexts.push_back("");  // one page each
    images.pageImages[static_cast<size_t>(i)] = {img};
    fonts.extraFonts.push_back(base::format("Font%d", i));
    js.push_back(base::format("<< /JS (s%d) >>", i));
    links.push_back(base::format("<< /S /URI /URI (http://a.example/%d) >>", i));
    xfa.push_back(base::format("<< /Form %d >> <script>s%d</script>", i, i));
  }
  struct Case {
    const char* stage;
    std::string doc;
    std::function<size_t(const ParsedPDF&)> found;
    // What the clock moves at each reading: the text stage reads it once per
    // page as it measures the pages first, then once per page as it reads
    // them.
    base::Duration step = base::Duration(1'000'000'000);
  } cases[] = {
      {"structural", pdftest::build(fonts), [](const ParsedPDF& r) { return r.FontNames.size(); }},
      {"images", pdftest::build(images), [](const ParsedPDF& r) { return r.Images.size(); }},
      {"text", pdftest::build(pages), [](const ParsedPDF& r) { return lines(r.Text); },
       base::Duration(100'000'000)},
      {"js", rawPDF(js), [](const ParsedPDF& r) { return r.EmbeddedJS.size(); }},
      {"xfa", rawPDF(xfa), [](const ParsedPDF& r) { return r.XFAScripts.size(); }},
      {"uri", rawPDF(links), [](const ParsedPDF& r) { return r.URIActions.size(); }},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    Deadline dl(clock, kParseDeadline);
    clock.setStepOnRead(c.step);
    ParsedPDF rec = runStage(c.stage, c.doc, dl);
    const size_t n = c.found(rec);
    EXPECT_GT(n, 0u) << c.stage;
    EXPECT_LT(n, static_cast<size_t>(kUnits)) << c.stage;

    // With time to spare, every unit.
    ManualClock still;
    Deadline whole(still, kParseDeadline);
    EXPECT_GE(c.found(runStage(c.stage, c.doc, whole)), static_cast<size_t>(kUnits)) << c.stage;
  }
}

// Constructs that made the script stage run for far longer than a document's
// deadline, beside an XFA form that runs a shell: the stages after the
// scripts still run, and the form's script is found.
TEST(ExtractorTable, LaterStagesRunBesideHostileScripts) {
  const std::string shell =
      "<< /XFA 3 0 R >>\n<xdp:xdp><script contentType='application/x-javascript'>"
      "var s = new ActiveXObject('WScript.Shell'); s.Run('calc');</script></xdp:xdp>";
  const std::string action = "<< /Type /Action /S /JavaScript /JS (app.alert\\(1\\)) >>";
  std::vector<std::string> copies = {"<< /Type /Catalog /OpenAction 3 0 R >>", shell};
  for (int i = 0; i < 100'000; ++i) copies.push_back(action);
  struct Case {
    const char* name;
    std::string doc;
  } cases[] = {
      {"100,000 copies of one action", rawPDF(copies)},
      {"150,000 /JS in one stream",
       rawPDF({"<< /Type /Catalog >>", shell,
               pdftest::flateStreamObject(pdftest::repeated("/JS<zz ", 150'000) + ">",
                                          "/Type /ObjStm")})},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    Deadline dl(clock, kParseDeadline);
    ParseOutcome out = parsePDF(dl, c.doc);
    ASSERT_TRUE(out.record) << c.name;
    ASSERT_EQ(out.record->XFAScripts.size(), 1u) << c.name;
    EXPECT_NE(out.record->XFAScripts[0].Code.find("WScript.Shell"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace pdf
