// The PDF scoring route "/score-pdf" and the scoring call behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "net/http/server.h"
#include "platform/env.h"
#include "records/verdict.h"

namespace pdf {

// The largest document the route accepts (25 MiB).
inline constexpr uint64_t kMaxPDFBytes = 26'214'400;

// The handler of "/score-pdf" (a net::Handler): POST with the document's
// bytes; headers "X-Source-URL", "X-Source-Filename", "X-Unsafe-PDF-JS".
void scorePDFHandler(net::Request& r, net::Response& w);

// Scores one document; never fails (a failure becomes an "ALLOW" verdict
// with a failure tag). took_ms is left to the caller.
records::scoreResp scorePDFBytes(std::string_view body, const std::string& sourceURL,
                                 const std::string& sourceFilename, bool jsScoringEnabled);
// The same with the analysis bounded by `limit` from now instead of the
// full deadline: the PDF worker passes what is left of the agent's.
records::scoreResp scorePDFBytes(std::string_view body, const std::string& sourceURL,
                                 const std::string& sourceFilename, bool jsScoringEnabled,
                                 base::Duration limit);

// One document as the route hands it to the scorer. Its run goes on to its
// verdict whatever the client's connection does (the deadline is the
// document's own).
struct PDFJob {
  std::string_view body;
  std::string sourceURL;
  std::string sourceFilename;
  bool jsScoringEnabled = true;
};

// What the route calls to score a document. The agent installs its worker
// pool; empty (the default) runs scorePDFBytes in this process. Returns the
// previous one.
using PDFScorer = std::function<records::scoreResp(const PDFJob&)>;
PDFScorer setPDFScorer(PDFScorer scorer);

// The route's tests and conversions.
bool ctIsApplicationPDF(std::string_view contentType);
bool startsWithPDFMagic(std::string_view body);
std::string filenameFromFileURL(std::string_view url);

// The PDF side's start: from here on the route's timing, the parse deadline
// and the worker pool read `env`'s clock (the system's until then). `env`
// must outlive their use.
void useEnv(const platform::Env& env);
const base::Clock& pdfClock();

}  // namespace pdf
