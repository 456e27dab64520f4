// The PDF scoring route "/score-pdf": the top of the PDF component. It
// checks the request, hands the document to the scorer it holds (the
// in-process one or the pool of PDF workers) and writes the verdict.
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"
#include "net/http/server.h"
#include "pdf/job.h"

namespace pdf {

class ScorePDFRoute {
 public:
  // `scorer` scores each document; `clock` times it for took_ms. Both must
  // outlive the route.
  ScorePDFRoute(PDFScorer& scorer, const base::Clock& clock) : scorer_(scorer), clock_(clock) {}

  // The handler of "/score-pdf": POST with the document's bytes; headers
  // "X-Source-URL", "X-Source-Filename", "X-Unsafe-PDF-JS".
  void serve(net::Request& r, net::Response& w) const;

 private:
  PDFScorer& scorer_;
  const base::Clock& clock_;
};

// The route's tests and conversions.
bool ctIsApplicationPDF(std::string_view contentType);
bool startsWithPDFMagic(std::string_view body);
std::string filenameFromFileURL(std::string_view url);

}  // namespace pdf
