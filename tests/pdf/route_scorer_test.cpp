// The route hands each document to the scorer it holds (the agent's worker
// pool) with the request's inputs; what the client's connection does is not
// the scorer's concern.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "pdf/route.h"
#include "pdf/worker/pool.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"
#include "support/fake_request.h"

namespace pdf {
namespace {

struct GoneRequest : testsupport::FakeRequest {
  GoneRequest() : testsupport::FakeRequest("POST", "/score-pdf") {
    set("Content-Type", "application/pdf");
  }
  bool gone = false;
  bool clientGone() const override { return gone; }
};

// A scorer that answers with `fn`.
class FakeScorer final : public PDFScorer {
 public:
  explicit FakeScorer(std::function<records::scoreResp(const PDFJob&)> fn) : fn_(std::move(fn)) {}
  records::scoreResp score(const PDFJob& job) override { return fn_(job); }

 private:
  std::function<records::scoreResp(const PDFJob&)> fn_;
};

TEST(RouteScorer, TheScorerGetsTheRequestsInputs) {
  pdftest::LogCapture log;
  pdftest::Doc d;
  d.pageTexts = {"Hello"};
  const std::string doc = pdftest::build(d);

  struct Seen {
    std::string body, url, file;
    bool js = true;
  };
  std::optional<Seen> seen;
  GoneRequest req;
  FakeScorer scorer([&](const PDFJob& job) {
    seen = Seen{std::string(job.body), job.sourceURL, job.sourceFilename, job.jsScoringEnabled};
    records::scoreResp v;
    v.URL = job.sourceURL;
    v.Decision = "WARN";
    v.Tags = {"from_the_scorer"};
    return v;
  });
  req.body = doc;
  req.set("X-Source-URL", "file:///C:/Users/a/Downloads/invoice.pdf");
  req.set("X-Unsafe-PDF-JS", "0");
  testsupport::FakeResponse resp;
  ScorePDFRoute(scorer, base::systemClock()).serve(req, resp);

  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->body, doc);
  EXPECT_EQ(seen->url, "file:///C:/Users/a/Downloads/invoice.pdf");
  EXPECT_EQ(seen->file, "invoice.pdf");
  EXPECT_FALSE(seen->js);
  EXPECT_EQ(resp.status, 200);
  EXPECT_NE(resp.body.find("\"decision\":\"WARN\",\"tags\":[\"from_the_scorer\"]"),
            std::string::npos)
      << resp.body;
}

// A client that has sent its whole request and shut down its sending side
// (or gone away) gets the real verdict: the run is not stopped for it.
TEST(RouteScorer, HalfClosedClientGetsTheRealVerdict) {
  pdftest::LogCapture log;
  pdftest::Scoring s(pdftest::policyWith(40, 70, {{"pdf_producer_hummus_critical", 90}}));
  worker::PoolOptions o;
  o.workerPath = PELAGRIN_PDF_TEST_WORKER;
  o.crashLines.add("testunit", "[pdf_parser] TESTUNIT PANIC: %v\nstack:\n%s");
  o.size = 1;
  // Not a test of the deadline: a cold worker start on a loaded machine
  // took longer than the usual 6 s.
  o.deadline = base::Duration(60'000'000'000);
  o.startLimit = o.deadline;
  worker::WorkerPool pool(o, s.setup());
  pdftest::Doc d;
  d.pageTexts = {"Hello"};
  d.info["Producer"] = "Hummus 1.0";
  GoneRequest req;
  req.gone = true;
  req.body = pdftest::build(d) + "\n%%crash:sleep300\n";
  testsupport::FakeResponse resp;
  ScorePDFRoute(pool, base::systemClock()).serve(req, resp);
  EXPECT_EQ(resp.status, 200);
  EXPECT_NE(resp.body.find("\"decision\":\"BLOCK\""), std::string::npos) << resp.body;
  EXPECT_NE(resp.body.find("pdf_producer_hummus_critical"), std::string::npos) << resp.body;
  EXPECT_FALSE(log.has("client went away")) << log.text();
}

}  // namespace
}  // namespace pdf
