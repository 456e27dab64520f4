// What the PDF component is asked to do, at its ground floor: one document
// as the route hands it on, and the scorer that turns it into a verdict.
// The route (route.h) holds a scorer; the agent hands it the in-process one
// (scoring.h) or the pool of worker processes (worker/pool.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/verdict.h"

namespace pdf {

// The largest document the route accepts (25 MiB).
inline constexpr uint64_t kMaxPDFBytes = 26'214'400;

// One document as the route hands it to the scorer. Its run goes on to its
// verdict whatever the client's connection does (the deadline is the
// document's own).
struct PDFJob {
  std::string_view body;
  std::string sourceURL;
  std::string sourceFilename;
  bool jsScoringEnabled = true;
};

// Scores one document; never fails (a failure becomes an "ALLOW" verdict
// with a failure tag). took_ms is left to the caller. Called from several
// request threads at once.
class PDFScorer {
 public:
  virtual ~PDFScorer() = default;
  virtual records::scoreResp score(const PDFJob& job) = 0;
};

}  // namespace pdf
