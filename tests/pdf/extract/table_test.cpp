// The extractor table: each stage ends in time with what it has, and the
// findings of the later stages survive a hostile construct in an earlier one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/format.h"
#include "pdf/parse/pipeline.h"
#include "pdf/route.h"
#include "pdf_test_docs.h"
#include "pdf_test_hostile.h"
#include "pdf_test_support.h"
#include "peak_memory.h"
#include "refdata/refdata.h"
#include "support/test_support.h"

namespace pdf {
namespace {

using pdftest::LogCapture;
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

// A font program with a SING table whose unique name overflows.
std::string singFont() {
  std::string f("\x00\x01\x00\x00\x00\x01", 6);
  f += std::string(6, '\0');
  f += "SING" + std::string(4, '\0') + std::string("\x00\x00\x00\x1c\x00\x00\x00\x2c", 8);
  return f + std::string(16, '\0') + std::string(28, 'A');
}

// A decode that alone runs past the deadline (16 MiB of data, the clock
// moving at each reading, which the decoders make once per MiB) ends its
// stage with what it had before it; the unit after it is not read.
TEST(ExtractorTable, ADecodeThatRunsPastTheDeadlineEndsItsStage) {
  const std::string zeros = pdftest::zerosCompressed(16u << 20);
  const std::string big = pdftest::streamObject(zeros, "/Filter /FlateDecode");
  const std::string image =
      "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Filter /FlateDecode";
  struct Case {
    const char* stage;
    std::string doc;
    std::function<size_t(const ParsedPDF&)> found;
    size_t whole;   // with time to spare
    size_t before;  // the units before the long decode
  } cases[] = {
      {"images",
       rawPDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << "
               "/A 4 0 R /B 5 0 R >> >> >>",
               pdftest::streamObject(zeros, image + " /Width 4096 /Height 4096"),
               pdftest::streamObject(pdftest::zlibCompress("x"), image + " /Width 1 /Height 1")}),
       [](const ParsedPDF& r) { return r.Images.size(); }, 2, 0},
      {"fontprogram",
       rawPDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
               "<< /Type /FontDescriptor /FontName /A /FontFile2 4 0 R >>", big,
               "<< /Type /FontDescriptor /FontName /B /FontFile2 6 0 R >>",
               pdftest::streamObject(singFont())}),
       [](const ParsedPDF& r) { return r.EmbeddedFontIssues.size(); }, 1, 0},
      {"embeddedfile",
       rawPDF({"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a) 3 0 R "
               "(b) 5 0 R] >> >> >>",
               "<< /Type /Pages /Kids [] /Count 0 >>",
               "<< /Type /Filespec /F (a) /EF << /F 4 0 R >> >>",
               pdftest::streamObject(zeros, "/Type /EmbeddedFile /Filter /FlateDecode"),
               "<< /Type /Filespec /F (b) /EF << /F 6 0 R >> >>",
               pdftest::streamObject(
                   std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(64, '\0'),
                   "/Type /EmbeddedFile")}),
       // The file whose decoding the deadline stopped is classified as far
       // as it came.
       [](const ParsedPDF& r) { return r.EmbeddedFiles.size(); }, 2, 1},
      // Rows stored as a PNG file stores them, which the stage checks by
      // inflating them before it writes them into a file as they are.
      {"images",
       rawPDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << "
               "/A 4 0 R /B 5 0 R >> >> >>",
               pdftest::streamObject(pdftest::zerosCompressed(4097u * 4096),
                                     image + " /Width 4096 /Height 4096 /DecodeParms << "
                                             "/Predictor 15 /Columns 4096 >>"),
               pdftest::streamObject(pdftest::zlibCompress("x"), image + " /Width 1 /Height 1")}),
       [](const ParsedPDF& r) { return r.Images.size(); }, 2, 0},
      // No attachment the object model lists: the streams announced as
      // embedded files, found in the raw bytes.
      {"embeddedfile",
       rawPDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
               pdftest::streamObject(zeros, "/Type /EmbeddedFile /Filter /FlateDecode"),
               pdftest::streamObject(
                   std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(64, '\0'),
                   "/Type /EmbeddedFile")}),
       [](const ParsedPDF& r) { return r.EmbeddedFiles.size(); }, 2, 1},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    Deadline dl(clock, kParseDeadline);
    clock.setStepOnRead(base::Duration(500'000'000));
    EXPECT_EQ(c.found(runStage(c.stage, c.doc, dl)), c.before) << c.stage;
    ManualClock still;
    Deadline whole(still, kParseDeadline);
    EXPECT_EQ(c.found(runStage(c.stage, c.doc, whole)), c.whole) << c.stage;
  }
}

// Constructs that made the script stage run for far longer than a document's
// deadline, beside an XFA form that runs a shell: the stages after the
// scripts still run, and the form's script is found.
// A document the text stage reads through its copy (its tree states 7
// pages over one), with an attachment, a font program with a SING table and
// fonts for the structural stage.
std::string bridgedDocWithAttachmentAndFont() {
  std::vector<std::string> objects = pdftest::hostileBase(
      "/Kids [3 0 R] /Count 7", pdftest::streamObject(pdftest::fraudContent()));
  objects[0] =
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 6 0 R >> /Names << "
      "/EmbeddedFiles << /Names [(a.txt) 7 0 R] >> >> >>";
  objects.push_back("<< /Type /Filespec /F (a.txt) /EF << /F 8 0 R >> >>");
  objects.push_back(pdftest::flateStreamObject("plain words", "/Type /EmbeddedFile"));
  objects.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /Sing /FontDescriptor 10 0 R >>");
  objects.push_back("<< /Type /FontDescriptor /FontName /Sing /FontFile2 11 0 R >>");
  std::string sing(64, '\0');
  for (size_t i = 16; i < 56; ++i) sing[i] = 'A';
  const std::string font = std::string("\x00\x01\x00\x00\x00\x01", 6) + std::string(6, '\0') +
                           "SING" + std::string(4, '\0') + std::string("\0\0\0\x1c", 4) +
                           std::string("\0\0\0\x40", 4) + sing;
  objects.push_back(pdftest::streamObject(font));
  return rawPDF(objects);
}

// The stages of the pipeline read one opened document; what each stores is
// what it stores when it opens the document alone, also after the text
// stage wrote its copy with another page tree.
TEST(ExtractorTable, StagesOverOneOpenedDocumentStoreWhatEachStoresAlone) {
  const std::string bridged = bridgedDocWithAttachmentAndFont();
  struct Case {
    const char* name;
    std::string doc;
  } cases[] = {
      {"a tree bridged through the copy", bridged},
      {"pages cut in the copy",
       testsupport::readFile(PELAGRIN_TESTDATA_DIR "/pdf_text/text_bomb.pdf")},
      {"a repeated kid", pdftest::repeatedKidsDoc(60, true)},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    Deadline dl(clock, kParseDeadline);
    LogCapture quiet;
    ParseOutcome all = parsePDF(dl, c.doc);
    ASSERT_TRUE(all.record) << c.name;
    const ParsedPDF& rec = *all.record;
    ParsedPDF alone;
    for (const ExtractorRow& row : extractorTable()) {
      ScanText scan;
      ExtractContext x{c.doc, dl, alone, &scan};
      row.run(x);
    }
    EXPECT_EQ(rec.Producer, alone.Producer) << c.name;
    EXPECT_EQ(rec.PageCount, alone.PageCount) << c.name;
    EXPECT_EQ(rec.FontNames, alone.FontNames) << c.name;
    EXPECT_EQ(rec.Images.size(), alone.Images.size()) << c.name;
    EXPECT_EQ(rec.Text, alone.Text) << c.name;
    EXPECT_EQ(rec.HasXFA, alone.HasXFA) << c.name;
    ASSERT_EQ(rec.EmbeddedFiles.size(), alone.EmbeddedFiles.size()) << c.name;
    for (size_t i = 0; i < rec.EmbeddedFiles.size(); ++i) {
      EXPECT_EQ(rec.EmbeddedFiles[i].Name, alone.EmbeddedFiles[i].Name) << c.name;
      EXPECT_EQ(rec.EmbeddedFiles[i].Kind, alone.EmbeddedFiles[i].Kind) << c.name;
    }
    ASSERT_EQ(rec.EmbeddedFontIssues.size(), alone.EmbeddedFontIssues.size()) << c.name;
    for (size_t i = 0; i < rec.EmbeddedFontIssues.size(); ++i)
      EXPECT_EQ(rec.EmbeddedFontIssues[i].UniqueNameRun, alone.EmbeddedFontIssues[i].UniqueNameRun);
    for (auto err : {&ParsedPDF::StructuralErr, &ParsedPDF::ImageErr, &ParsedPDF::TextErr,
                     &ParsedPDF::EmbeddedFileErr, &ParsedPDF::FontProgramErr}) {
      EXPECT_EQ(static_cast<bool>(rec.*err), static_cast<bool>(alone.*err)) << c.name;
    }
  }
  // The fixture reaches every stage that reads the opened document.
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  LogCapture quiet;
  ParseOutcome all = parsePDF(dl, bridged);
  ASSERT_TRUE(all.record);
  EXPECT_NE(all.record->Text.find("account 12345678"), std::string::npos);
  EXPECT_EQ(all.record->EmbeddedFiles.size(), 1u);
  ASSERT_EQ(all.record->EmbeddedFontIssues.size(), 1u);
  EXPECT_EQ(all.record->EmbeddedFontIssues[0].UniqueNameRun, 40);
  EXPECT_EQ(all.record->PageCount, 1);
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

// The agent's reference data in `held`, for the life of the object: a fraud
// list that holds the hostile documents' pair.
class FraudList {
 public:
  explicit FraudList(refdata::RefdataHolder& held) : held_(held) {
    testsupport::writeFile(dir_.file("fraud_accounts.txt"), pdftest::kHostileFraudLine);
    LogCapture quiet;
    held_.use(*refdata::Sources::New(dir_.path(), base::systemClock()));
  }
  ~FraudList() { held_.use(nullptr); }

 private:
  refdata::RefdataHolder& held_;
  testsupport::TempDir dir_{"hostile-refdata"};
};

bool hasTag(const records::scoreResp& v, const std::string& tag) {
  return std::find(v.Tags.begin(), v.Tags.end(), tag) != v.Tags.end();
}

// Page trees and streams that made the agent lose the findings beside
// them: each document shows the fraud pair on page 1 and carries an XFA
// form that runs a shell. Scored as the route scores them, under the
// document's deadline, both findings survive and no failure tag appears;
// and no decoder is handed work that takes the memory of a worker (a
// predictor two billion columns wide, thousands of filters in a chain).
TEST(ExtractorTable, FindingsSurviveHostilePageTreesAndStreams) {
  pdftest::Scoring s(pdftest::policyWith(
      40, 70,
      {{"pdf_routing_known_fraud_critical", 90}, {"pdf_xfa_shell_execution_critical", 90}}));
  FraudList fraud(s.pdfRefdata);
  ManualClock clock;
  s.clock = &clock;
  struct Case {
    const char* name;
    std::string doc;
  } cases[] = {
      {"/Count 7 over one kid", pdftest::countLieDoc("7")},
      {"/Count 2^31 over one kid", pdftest::countLieDoc("2147483648")},
      {"one page 60 times in /Kids", pdftest::repeatedKidsDoc(60, false)},
      {"one page 150,000 times in /Kids", pdftest::repeatedKidsDoc(150'000, false)},
      {"one page 150,000 times in /Kids, in an object stream",
       pdftest::repeatedKidsDoc(150'000, true)},
      {"6,000 pages inherit an image of a 60,000-byte name",
       pdftest::inheritedImageDoc(5'999, 60'000)},
      {"three pages with a 2e9-column predictor", pdftest::predictorDoc(3, 12, "2000000000")},
      {"the fraud page's content with a 2e9-column TIFF predictor",
       pdftest::predictorDoc(0, 2, "2000000000")},
      {"a page behind 13,500 Flate layers", pdftest::filterDepthDoc(13'500)},
      {"a font's character map behind 13,500 Flate layers",
       pdftest::deepFontDoc(13'500, "/ToUnicode")},
      {"a font program behind 13,500 Flate layers", pdftest::deepFontDoc(13'500, "/FontFile")},
  };
  for (const auto& c : cases) {
    LogCapture quiet;
    records::scoreResp v;
    const int64_t grewMiB = pdftest::peakGrowthMiB([&] { v = s.score(c.doc, "", "", true); });
    EXPECT_TRUE(hasTag(v, "pdf_routing_known_fraud_critical")) << c.name;
    EXPECT_TRUE(hasTag(v, "pdf_xfa_shell_execution_critical")) << c.name;
    for (const char* failure :
         {"pdf_parse_timeout", "pdf_parse_panic", "pdf_parse_error", "pdf_text_extract_timeout"})
      EXPECT_FALSE(hasTag(v, failure)) << c.name << ": " << failure;
    EXPECT_LT(grewMiB, 768) << c.name;
  }
}

// However many pages inherit an image, its name is kept once, cut at the
// bound, and its pages share it.
TEST(ExtractorTable, PagesThatInheritAnImageShareOneCutName) {
  const std::string doc = pdftest::inheritedImageDoc(5'999, 60'000);
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  ParsedPDF rec = runStage("images", doc, dl);
  ASSERT_EQ(rec.Images.size(), 6'000u);
  EXPECT_EQ(rec.Images[0].name(), std::string(4096, 'N'));
  for (const ExtractedImage& img : rec.Images) {
    EXPECT_EQ(img.Name, rec.Images[0].Name);
    EXPECT_EQ(img.Bytes, rec.Images[0].Bytes);
  }
  EXPECT_EQ(rec.Images.back().PageNr, 6'000);
}

}  // namespace
}  // namespace pdf
