/*
 * Tests the /score-pdf route through Scoring::serve: the order of its refusals and their
 * plain-text bodies, the exact JSON verdict and log line, the fail-open answer when the signals
 * throw, how the source headers become the file name and the JavaScript switch, and the header and
 * magic helpers. Each test installs its own policy, and where timing or signals matter it adds a
 * ManualClock or replaces pipeline.evaluate.
 */
#include "pdf/route.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "base/strings.h"
#include "pdf/scoring.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"
#include "support/fake_request.h"
#include "support/log_capture.h"

namespace pdf {
namespace {

using pdftest::LogCapture;
using pdftest::ManualClock;
using pdftest::Scoring;

// A request to /score-pdf with a PDF content type.
struct FakeRequest : testsupport::FakeRequest {
  // Each request starts as a valid POST with the PDF content type, so a case only changes what it
  // tests.
  FakeRequest() : testsupport::FakeRequest("POST", "/score-pdf") {
    set("Content-Type", "application/pdf");
  }
};

using testsupport::FakeResponse;

std::string smallDoc() {
  pdftest::Doc d;
  d.pageTexts = {"Hello"};
  return pdftest::build(d);
}

// Rows follow the route's checks in order: method, content type, declared length, body read, then
// empty body and magic.
TEST(Route, RefusalsInOrder) {
  LogCapture log;
  Scoring s(pdftest::policyWith(40, 70));
  struct Case {
    const char* name;
    std::function<void(FakeRequest&)> setup;
    int wantStatus;
    std::string wantBody;
    bool wantRead;
  } cases[] = {
      // Each row breaks every later check as well, so only the first applies.
      {"method in lower case",
       [](FakeRequest& r) {
         // The method is compared with case: "post" gets 405.
         r.httpMethod = "post";
         r.headers.clear();
         r.body = "";
       },
       405, "POST only\n", false},
      {"GET", [](FakeRequest& r) { r.httpMethod = "GET"; }, 405, "POST only\n", false},
      {"no content type",
       [](FakeRequest& r) {
         r.headers.clear();
         // A declared 1 GiB with no content type still gets 415, so the content type is checked
         // before the length.
         r.declared = 1u << 30;
       },
       415, "Content-Type must be application/pdf\n", false},
      {"other content type", [](FakeRequest& r) { r.set("Content-Type", "application/pdf+x"); },
       415, "Content-Type must be application/pdf\n", false},
      {"declared too long",
       [](FakeRequest& r) {
         // One byte over the limit is refused from the declared length alone, without reading the
         // body.
         r.declared = kMaxPDFBytes + 1;
         r.body = "";
       },
       413, "PDF too large\n", false},
      {"body too long without length",
       [](FakeRequest& r) { r.body = "%PDF-" + std::string(kMaxPDFBytes, 'x'); }, 413,
       "PDF too large or unreadable\n", true},
      {"read failure",
       [](FakeRequest& r) {
         // A failed read gives the same 413 text as an oversize body; both happen after one read.
         r.readErr = base::Error("connection reset", base::Code::kBodyReadFailed);
       },
       413, "PDF too large or unreadable\n", true},
      {"empty body", [](FakeRequest& r) { r.body = ""; }, 400, "empty body\n", true},
      {"not a pdf", [](FakeRequest& r) { r.body = "%PDF"; }, 400,
       "not a PDF (missing %PDF- header)\n", true},
  };
  // Each case starts from a fresh request holding a small valid document, which the row's setup
  // then breaks.
  for (const auto& c : cases) {
    FakeRequest req;
    req.body = smallDoc();
    c.setup(req);
    FakeResponse resp;
    s.serve(req, resp);
    EXPECT_EQ(resp.status, c.wantStatus) << c.name;
    EXPECT_EQ(resp.body, c.wantBody) << c.name;
    EXPECT_EQ(resp.headers["Content-Type"], "text/plain; charset=utf-8") << c.name;
    EXPECT_EQ(resp.headers["X-Content-Type-Options"], "nosniff") << c.name;
    // Refusals before the body stage must not read it; rows that read must pass kMaxPDFBytes as
    // the read limit.
    EXPECT_EQ(req.reads, c.wantRead ? 1 : 0) << c.name;
    if (c.wantRead) {
      EXPECT_EQ(req.limitSeen, kMaxPDFBytes) << c.name;
    }
  }
  // Only the two failing reads log, in case order: the oversize body with the HTTP layer's
  // "request body too large" text, the reset with its own message.
  auto readErrors = log.linesWith("[/score-pdf] body read error: ");
  ASSERT_EQ(readErrors.size(), 2u);
  EXPECT_EQ(readErrors[0], "[/score-pdf] body read error: http: request body too large");
  EXPECT_EQ(readErrors[1], "[/score-pdf] body read error: connection reset");
}

// A declared length of exactly 25 MiB is not "too large"; the body is read.
TEST(Route, DeclaredLengthAtTheLimitIsRead) {
  LogCapture log;
  Scoring s(pdftest::policyWith(40, 70));
  FakeRequest req;
  req.body = smallDoc();
  // The limit is inclusive: a declared length equal to kMaxPDFBytes passes, and the body is read
  // once.
  req.declared = kMaxPDFBytes;
  FakeResponse resp;
  s.serve(req, resp);
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(req.reads, 1);
  EXPECT_EQ(resp.headers["Content-Type"], "application/json");
}

// Logs go to a capture sink stamped by a manual clock, so the prefix is known; the scoring clock
// is separate and advanced inside evaluate, so took_ms is fixed.
TEST(Route, ExactVerdictAndLogBytes) {
  auto logSink = std::make_shared<testsupport::CaptureSink>();
  base::log::setSinks({logSink});
  ManualClock logClock;
  base::log::setClock(&logClock);
  Scoring s(pdftest::policyWith(40, 70, {{"pdf_x_high", 45}}));
  ManualClock clock;
  s.clock = &clock;
  s.pipeline.evaluate = [&](pdfScoringContext& ctx) {
    ctx.applyPenalty("pdf_x_high");
    ctx.addTag("pdf_cve_2024_4367_detected");
    ctx.addTag("pdf_js_present");
    // 1,500,999 µs is reported as took_ms 1500: the milliseconds are cut, not rounded.
    clock.advance(std::chrono::microseconds(1'500'999));
  };
  FakeRequest req;
  req.body = smallDoc();
  // Matching trims spaces, ignores case and drops parameters after ';', so this still counts as
  // application/pdf.
  req.set("Content-Type", " Application/PDF ; charset=binary");
  req.set("X-Source-URL", "file:///C:/Users/a/Downloads/<invoice>&co.pdf");
  FakeResponse resp;
  s.serve(req, resp);
  // The log clock and sinks are process-wide, so they are put back before the checks.
  base::log::setClock(nullptr);
  base::log::setSinks({base::log::stderrSink()});

  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.headers["Content-Type"], "application/json");
  EXPECT_EQ(
      resp.body,
      "{\"url\":\"file:///C:/Users/a/Downloads/\\u003cinvoice\\u003e\\u0026co.pdf\",\"p_phish\":0,"
      "\"heur\":45,\"final\":45,\"decision\":\"WARN\",\"tags\":[\"pdf_cve_2024_4367_detected\","
      "\"pdf_js_present\",\"pdf_x_high\"],\"took_ms\":1500,\"raw_score\":45}\n");
  // Each log line starts with the log clock's stamp and a space.
  std::string stamp = base::formatLogStamp(logClock.now()) + " ";
  std::string lastLine = logSink->lines().back();
  EXPECT_EQ(
      lastLine,
      stamp +
          "[/score-pdf] decision=WARN heur=45 final=45 tags=[pdf_cve_2024_4367_detected "
          "pdf_js_present pdf_x_high] source=\"file:///C:/Users/a/Downloads/<invoice>&co.pdf\" "
          "vendor=\"\" strategy=\"\"");
}

TEST(Route, FailOpenVerdictBytes) {
  LogCapture log;
  Scoring s(pdftest::policyWith(40, 70));
  // An evaluator that throws still ends in a 200 verdict, not an error status.
  s.pipeline.evaluate = [](pdfScoringContext&) { throw std::runtime_error("bad"); };
  ManualClock clock;
  s.clock = &clock;
  FakeRequest req;
  req.body = "%PDF-";  // exactly the magic: accepted and parsed
  req.set("X-Source-URL", "https://ex.com/a.pdf");
  FakeResponse resp;
  s.serve(req, resp);
  EXPECT_EQ(resp.status, 200);
  // "%PDF-" alone yields nothing usable but the deadline lives: it is scored.
  EXPECT_EQ(resp.body,
            "{\"url\":\"https://ex.com/"
            "a.pdf\",\"p_phish\":0,\"heur\":0,\"final\":0,\"decision\":\"ALLOW\","
            "\"tags\":[\"pdf_parse_panic\"],\"took_ms\":0}\n");
}

TEST(Route, SourceHeaders) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
    std::string wantFile;
    bool wantJS;
  } cases[] = {
      {"file name from file URL",
       {{"X-Source-URL", "file:///C:/Users/a/Downloads/invoice.pdf"}},
       "invoice.pdf",
       true},
      {"back-slash path", {{"X-Source-URL", "C:\\docs\\pay.pdf?x=1"}}, "pay.pdf?x=1", true},
      {"URL ending in slash",
       {{"X-Source-URL", "https://ex.com/docs/"}},
       "https://ex.com/docs/",
       true},
      {"header wins",
       {{"X-Source-URL", "https://ex.com/a.pdf"}, {"X-Source-Filename", "b.pdf"}},
       "b.pdf",
       true},
      {"no source", {}, "", true},
      {"js off", {{"X-Unsafe-PDF-JS", "0"}}, "", false},
      {"js 1 stays on", {{"X-Unsafe-PDF-JS", "1"}}, "", true},
      {"js 00 stays on", {{"X-Unsafe-PDF-JS", "00"}}, "", true},
  };
  LogCapture log;
  Scoring s(pdftest::policyWith(40, 70));
  std::string doc = smallDoc();
  for (const auto& c : cases) {
    std::string file;
    bool js = false;
    // Reassigned each case, so the lambda writes to that case's locals.
    s.pipeline.evaluate = [&](pdfScoringContext& ctx) {
      file = ctx.sourceFile;
      js = ctx.jsScoringEnabled;
    };
    FakeRequest req;
    req.body = doc;
    for (const auto& [k, v] : c.headers) req.set(k, v);
    FakeResponse resp;
    s.serve(req, resp);
    EXPECT_EQ(resp.status, 200) << c.name;
    EXPECT_EQ(file, c.wantFile) << c.name;
    EXPECT_EQ(js, c.wantJS) << c.name;
  }
}

// The content type must be exactly the PDF media type, not merely contain it; the magic must be
// "%PDF-" at byte 0; a string with no separator is returned as it is.
TEST(Route, Helpers) {
  EXPECT_TRUE(ctIsApplicationPDF("application/pdf"));
  EXPECT_TRUE(ctIsApplicationPDF("Application/PDF; charset=binary"));
  EXPECT_FALSE(ctIsApplicationPDF(""));
  EXPECT_FALSE(ctIsApplicationPDF("application/pdf+x"));
  EXPECT_FALSE(ctIsApplicationPDF("application/octet-stream; x=application/pdf"));
  EXPECT_TRUE(startsWithPDFMagic("%PDF-"));
  EXPECT_FALSE(startsWithPDFMagic("%PDF"));
  EXPECT_FALSE(startsWithPDFMagic(" %PDF-1.7"));
  EXPECT_EQ(filenameFromFileURL("no-separator"), "no-separator");
  EXPECT_EQ(filenameFromFileURL(""), "");
}

}  // namespace
}  // namespace pdf
