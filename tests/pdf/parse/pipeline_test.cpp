/*
 * Tests parsePDF and parsePDFWith, which run the extractor table's stages one after another over
 * one document under a Deadline and then consult an OCR gate. The tests swap every stage's work
 * for a fake, through stagesWith and ocrWith. The fakes record which stages ran, move a
 * ManualClock to pass the deadline, fill record fields or throw. The checks cover order, the
 * per-stage "took" log lines, what a passed deadline skips and when it becomes the outcome's
 * error. They also cover how a thrown exception becomes that stage's error field, and when
 * recognition runs. Last come a full parse of a built document and the text thread count from
 * textThreadsFor.
 */
#include "pdf/parse/pipeline.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "pdf/extract/ocr.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"

namespace pdf {
namespace {

using pdftest::LogCapture;
using pdftest::ManualClock;

// The extractor table with every extractor replaced by `run`.
std::vector<ExtractorRow> stagesWith(const std::function<void(size_t, ParsedPDF&)>& run) {
  // Only `run` is replaced, so the rest of each row stays the table's own.
  std::vector<ExtractorRow> stages = extractorTable();
  for (size_t i = 0; i < stages.size(); ++i) {
    // Both `run` and the index are captured by value, so each fake outlives this call and reports
    // which stage it stands for.
    stages[i].run = [run, i](ExtractContext& x) { run(i, x.rec); };
  }
  return stages;
}

// The real OCR gate with `run` in place of recognition.
OCRStage ocrWith(std::function<void(const Deadline&, ParsedPDF&)> run) {
  // isImageOnlyContent stays the real decision; only the recognition step is faked.
  return {isImageOnlyContent, std::move(run)};
}

// A gate whose recognition does nothing, for tests where OCR is not what is checked.
const OCRStage noOCR = ocrWith([](const Deadline&, ParsedPDF&) {});

TEST(ParsePDF, EmptyDocumentGivesNoRecord) {
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  // An empty body ends the parse before any stage: no record, only an error.
  ParseOutcome out = parsePDF(dl, "");
  EXPECT_FALSE(out.record);
  ASSERT_TRUE(out.err);
  EXPECT_EQ(out.err->message(), "empty PDF body");
}

TEST(ParsePDF, StagesRunInOrderAndAreTimed) {
  LogCapture log;
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  std::vector<size_t> order;
  auto stages = stagesWith([&](size_t i, ParsedPDF&) {
    order.push_back(i);
    // 1,234,900 µs is logged below as 1234ms, so durations are cut to whole milliseconds, not
    // rounded.
    if (i == 2) clock.advance(std::chrono::microseconds(1'234'900));
  });
  // With every stage faked, "%PDF-" is body enough to get past the empty-body check.
  ParseOutcome out = parsePDFWith(dl, "%PDF-", stages, noOCR);
  ASSERT_TRUE(out.record);
  EXPECT_FALSE(out.err);
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(log.text(),
            "[pdf_parser] structural took 0ms\n"
            "[pdf_parser] images took 0ms\n"
            "[pdf_parser] text took 1234ms\n"
            "[pdf_parser] js took 0ms\n"
            "[pdf_parser] embeddedfile took 0ms\n"
            "[pdf_parser] fontmatrix took 0ms\n"
            "[pdf_parser] xfa took 0ms\n"
            "[pdf_parser] uri took 0ms\n"
            "[pdf_parser] fontprogram took 0ms\n"
            "[pdf_parser] OCR gate check: ctx.Err=<nil> textlen=0 images=0 imageonly=false\n");
}

// Moving the clock 7 seconds inside stage 1 runs past kParseDeadline, so stages 2 to 8 and
// recognition are skipped. The deadline becomes the outcome's error only when neither an image nor
// a producer was found.
TEST(ParsePDF, DeadlinePassingDuringImagesSkipsTheRest) {
  struct Case {
    const char* name;
    bool findImage;
    bool findProducer;
    bool wantErr;
  } cases[] = {
      {"image found", true, false, false},
      {"producer found", false, true, false},
      {"nothing usable", false, false, true},
  };
  for (const auto& c : cases) {
    LogCapture log;
    ManualClock clock;
    Deadline dl(clock, kParseDeadline);
    std::vector<size_t> ran;
    auto stages = stagesWith([&](size_t i, ParsedPDF& rec) {
      ran.push_back(i);
      if (i == 0 && c.findProducer) rec.Producer = "Writer";
      if (i == 1) {
        // 800 x 800 is above the 500-pixel side that the OCR test below shows is enough.
        if (c.findImage) rec.Images.push_back(ExtractedImage{1, 7, nullptr, 800, 800, nullptr});
        clock.advance(std::chrono::seconds(7));
      }
    });
    bool ocrRan = false;
    ParseOutcome out = parsePDFWith(dl, "%PDF-", stages,
                                    ocrWith([&](const Deadline&, ParsedPDF&) { ocrRan = true; }));
    ASSERT_TRUE(out.record) << c.name;
    EXPECT_EQ(ran, (std::vector<size_t>{0, 1})) << c.name;
    EXPECT_FALSE(ocrRan) << c.name;
    EXPECT_EQ(out.err.has_value(), c.wantErr) << c.name;
    if (c.wantErr) {
      EXPECT_EQ(out.err->message(), "context deadline exceeded");
    }
    auto lines = log.lines();
    // Structural, images and the gate line: the skipped stages log no timing.
    ASSERT_EQ(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines[1], "[pdf_parser] images took 7000ms");
    EXPECT_EQ(
        lines[2],
        base::format("[pdf_parser] OCR gate check: ctx.Err=context deadline exceeded textlen=0 "
                     "images=%d imageonly=%v",
                     c.findImage ? 1 : 0, c.findImage));
  }
}

TEST(ParsePDF, DeadlinePassedBeforeStartSkipsEverything) {
  LogCapture log;
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  // The whole budget is used up before the parse starts, so any stage that runs fails the test
  // through FAIL().
  clock.advance(kParseDeadline);
  ParseOutcome out =
      parsePDFWith(dl, "%PDF-", stagesWith([](size_t, ParsedPDF&) { FAIL(); }), noOCR);
  ASSERT_TRUE(out.record);
  ASSERT_TRUE(out.err);
  EXPECT_EQ(log.lines().size(), 1u);
}

// 500 counts as a large image and 499 does not. Text of up to 16 bytes, or only whitespace, still
// counts as image-only: "sixteen bytes ok" is 16 bytes and gets OCR, while "seventeen bytes!!" is
// 17 and does not.
TEST(ParsePDF, OCRRunsOnlyForImageOnlyDocuments) {
  struct Case {
    const char* name;
    std::string text;
    int64_t side;
    bool wantOCR;
  } cases[] = {
      {"large image, no text", "  \n", 500, true},
      {"large image, short text", "sixteen bytes ok", 500, true},
      {"large image, real text", "seventeen bytes!!", 500, false},
      {"small image", "", 499, false},
  };
  for (const auto& c : cases) {
    LogCapture log;
    ManualClock clock;
    Deadline dl(clock, kParseDeadline);
    auto stages = stagesWith([&](size_t i, ParsedPDF& rec) {
      if (i == 1) rec.Images.push_back(ExtractedImage{1, 3, nullptr, c.side, c.side, nullptr});
      if (i == 2) rec.Text = c.text;
    });
    ParseOutcome out =
        parsePDFWith(dl, "%PDF-", stages, ocrWith([&](const Deadline&, ParsedPDF& rec) {
                       clock.advance(std::chrono::milliseconds(25));
                       rec.OCRText = "recognised";
                       rec.OCRInfoTag = "pdf_ocr_timeout";
                     }));
    ASSERT_TRUE(out.record);
    EXPECT_EQ(out.record->OCRText, c.wantOCR ? "recognised" : "") << c.name;
    EXPECT_EQ(out.record->OCRInfoTag, c.wantOCR ? "pdf_ocr_timeout" : "") << c.name;
    auto lines = log.lines();
    // When no OCR is wanted this comparison holds by itself; the count on the next line carries
    // the check.
    EXPECT_EQ(lines.back(), c.wantOCR ? "[pdf_parser] ocr took 25ms" : lines.back()) << c.name;
    EXPECT_EQ(log.linesWith("ocr took").size(), c.wantOCR ? 1u : 0u) << c.name;
  }
}

// The error field of each stage, in stage order.
const std::optional<base::Error>& stageErr(const ParsedPDF& r, size_t i) {
  // The order must match the stage indices 0 to 8 used by stagesWith and the crash labels below.
  const std::optional<base::Error>* fields[] = {
      &r.StructuralErr, &r.ImageErr, &r.TextErr, &r.JSErr,         &r.EmbeddedFileErr,
      &r.FontMatrixErr, &r.XFAErr,   &r.URIErr,  &r.FontProgramErr};
  return *fields[i];
}

TEST(ParsePDF, CrashInAStageBecomesItsErrorAndTheRestRuns) {
  struct Case {
    const char* crashLabel;
    const char* wantErr;
  } cases[] = {
      {"STRUCTURAL", "document information panic: boom"},
      {"IMAGES", "image extraction panic: boom"},
      {"TEXT", "text extraction panic: boom"},
      {"JS-EXTRACT", "embedded-JS extraction panic: boom"},
      {"EMBEDDEDFILE", "embedded-file extraction panic: boom"},
      {"FONTMATRIX", "fontmatrix extraction panic: boom"},
      {"XFA-EXTRACT", "xfa extraction panic: boom"},
      {"URI-EXTRACT", "uri extraction panic: boom"},
      {"FONTPROGRAM", "embedded-font extraction panic: boom"},
  };
  // Each pass makes a different one of the nine stages throw, after it has recorded itself in
  // `ran`.
  for (size_t crashAt = 0; crashAt < 9; ++crashAt) {
    LogCapture log;
    ManualClock clock;
    Deadline dl(clock, kParseDeadline);
    std::vector<size_t> ran;
    auto stages = stagesWith([&](size_t i, ParsedPDF& rec) {
      ran.push_back(i);
      // Stage 6 sets HasXFA before it may throw; the check below expects the flag not to survive
      // when stage 6 itself throws.
      if (i == 6) rec.HasXFA = true;
      if (i == crashAt) throw std::runtime_error("boom");
    });
    ParseOutcome out = parsePDFWith(dl, "%PDF-", stages, noOCR);
    ASSERT_TRUE(out.record);
    // A throw ends only its own stage; all nine still run.
    EXPECT_EQ(ran.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
      const auto& err = stageErr(*out.record, i);
      if (i == crashAt) {
        ASSERT_TRUE(err) << cases[i].crashLabel;
        EXPECT_EQ(err->message(), cases[i].wantErr);
      } else {
        EXPECT_FALSE(err) << cases[crashAt].crashLabel << " stage " << i;
      }
    }
    EXPECT_EQ(out.record->HasXFA, crashAt != 6);
    std::string text = log.text();
    std::string head =
        base::format("[pdf_parser] %s PANIC: boom\nstack:\n", cases[crashAt].crashLabel);
    EXPECT_NE(text.find(head), std::string::npos) << text;
  }
}

TEST(ParsePDF, NonStandardExceptionIsCaughtToo) {
  LogCapture log;
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  auto stages = stagesWith([](size_t i, ParsedPDF&) {
    // A thrown value that is no exception class still becomes the stage's error, reported as
    // "unknown exception".
    if (i == 0) throw 42;
  });
  ParseOutcome out = parsePDFWith(dl, "%PDF-", stages, noOCR);
  ASSERT_TRUE(out.record && out.record->StructuralErr);
  EXPECT_EQ(out.record->StructuralErr->message(), "document information panic: unknown exception");
}

TEST(ParsePDF, RealDocumentFillsTheRecord) {
  LogCapture log;
  pdftest::Doc d;
  d.info = {{"Producer", "Test Producer 1.0"}, {"Title", "Quarterly"}};
  d.pageTexts = {"Hello world", "Second page"};
  pdftest::Image img;
  img.filter = "/FlateDecode";
  img.width = 2;
  img.height = 1;
  // Six bytes of data for the 2 x 1 image.
  img.data = std::string("\xff\x00\x00\x00\xff\x00", 6);
  // Key 1 is the second page, reported below as PageNr 2, so page numbers in the record count from
  // 1.
  d.pageImages[1] = {img};
  std::string doc = pdftest::build(d);
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  ParseOutcome out = parsePDF(dl, doc);
  ASSERT_TRUE(out.record);
  EXPECT_FALSE(out.err);
  const ParsedPDF& r = *out.record;
  EXPECT_EQ(r.Producer, "Test Producer 1.0");
  EXPECT_EQ(r.Title, "Quarterly");
  EXPECT_EQ(r.PageCount, 2);
  // Each page's text ends with its own newline, and the pages are joined in order.
  EXPECT_EQ(r.Text, "Hello world\nSecond page\n");
  ASSERT_EQ(r.Images.size(), 1u);
  EXPECT_EQ(r.Images[0].PageNr, 2);
  EXPECT_FALSE(r.StructuralErr || r.ImageErr || r.TextErr);
  // Nine stage timings and no OCR line, since the document has real text.
  EXPECT_EQ(log.linesWith(" took ").size(), 9u);
}

// A document's text threads: the cores shared out among the documents
// under way, never none and never more than the most.
TEST(ParsePDF, TextThreadsShareTheCores) {
  // The cores are divided among the documents, rounded down, with at least one thread and at most
  // 4: 8 cores and 3 documents give 2, and 8 and 16 give 1. 8 cores and 1 document give 4, not 8.
  // No documents counts as one, and no cores still gives one thread.
  struct Case {
    size_t cores, documents;
    int threads;
  } cases[] = {
      {8, 1, 4}, {8, 2, 4}, {8, 3, 2}, {8, 5, 1}, {8, 16, 1}, {2, 1, 2}, {0, 1, 1}, {4, 0, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textThreadsFor(c.cores, c.documents), c.threads) << c.cores << " " << c.documents;
  }
}

}  // namespace
}  // namespace pdf
