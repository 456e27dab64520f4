// The route hands each document to the installed scorer (the agent's worker
// pool) with the request's inputs and a way to see the client go away.
#include <gtest/gtest.h>

#include <optional>

#include "pdf/route.h"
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

class ScopedScorer {
 public:
  explicit ScopedScorer(PDFScorer s) : prev_(setPDFScorer(std::move(s))) {}
  ~ScopedScorer() { setPDFScorer(prev_); }

 private:
  PDFScorer prev_;
};

TEST(RouteScorer, TheInstalledScorerGetsTheRequestsInputs) {
  pdftest::LogCapture log;
  pdftest::ScopedPolicy pol(pdftest::policyWith(40, 70));
  pdftest::Doc d;
  d.pageTexts = {"Hello"};
  const std::string doc = pdftest::build(d);

  struct Seen {
    std::string body, url, file;
    bool js = true;
    bool goneBefore = true, goneAfter = false;
  };
  std::optional<Seen> seen;
  GoneRequest req;
  ScopedScorer scorer([&](const PDFJob& job) {
    Seen s{std::string(job.body), job.sourceURL, job.sourceFilename, job.jsScoringEnabled};
    s.goneBefore = job.clientGone();
    req.gone = true;
    s.goneAfter = job.clientGone();
    seen = s;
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
  scorePDFHandler(req, resp);

  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->body, doc);
  EXPECT_EQ(seen->url, "file:///C:/Users/a/Downloads/invoice.pdf");
  EXPECT_EQ(seen->file, "invoice.pdf");
  EXPECT_FALSE(seen->js);
  EXPECT_FALSE(seen->goneBefore);
  EXPECT_TRUE(seen->goneAfter);
  EXPECT_EQ(resp.status, 200);
  EXPECT_NE(resp.body.find("\"decision\":\"WARN\",\"tags\":[\"from_the_scorer\"]"),
            std::string::npos)
      << resp.body;
}

}  // namespace
}  // namespace pdf
