/*
 * Checks a /score-pdf request in order: method, content type, declared and actual size, a
 * non-empty body and the PDF magic. Each failure gets its own HTTP status. A request that passes
 * becomes a PDFJob built from the body and the source headers. The held scorer scores it, and the
 * verdict is written as JSON with the scoring time.
 */
#include "pdf/route.h"

#include "base/format.h"
#include "base/json/bind.h"
#include "base/log.h"
#include "base/strings.h"

namespace pdf {

bool ctIsApplicationPDF(std::string_view contentType) {
  if (contentType.empty()) return false;
  // Only the media type before any ';' counts, trimmed and compared case-insensitively:
  // "Application/PDF; charset=x" passes.
  std::string_view media = contentType.substr(0, contentType.find(';'));
  return base::equalFold(base::trimSpace(media), "application/pdf");
}

bool startsWithPDFMagic(std::string_view body) {
  return body.size() >= 5 && body.substr(0, 5) == "%PDF-";
}

std::string filenameFromFileURL(std::string_view url) {
  size_t cut = url.find_last_of("/\\");
  // A URL with no separator, or ending in one, is returned whole: "a/b/" stays "a/b/", and
  // "C:\d\f.pdf" gives "f.pdf".
  if (cut == std::string_view::npos || cut + 1 == url.size()) return std::string(url);
  return std::string(url.substr(cut + 1));
}

namespace {

// The job of a request whose body has passed the route's checks.
PDFJob jobOf(const net::Request& r, std::string_view body) {
  PDFJob job;
  job.body = body;
  job.sourceURL = r.header("X-Source-URL").value_or("");
  job.sourceFilename = r.header("X-Source-Filename").value_or("");
  if (job.sourceFilename.empty() && !job.sourceURL.empty()) {
    job.sourceFilename = filenameFromFileURL(job.sourceURL);
  }
  // JS scoring stays on unless the header is exactly "0"; a missing header or "false" leaves it
  // on.
  job.jsScoringEnabled = r.header("X-Unsafe-PDF-JS").value_or("") != "0";
  return job;
}

}  // namespace

void ScorePDFRoute::serve(net::Request& r, net::Response& w) const {
  if (r.method() != "POST") {
    net::httpError(w, "POST only", 405);
    return;
  }
  if (!ctIsApplicationPDF(r.header("Content-Type").value_or(""))) {
    net::httpError(w, "Content-Type must be application/pdf", 415);
    return;
  }
  // The declared length is refused before any read; readBody's cap still bounds a body whose
  // Content-Length is missing or smaller than the real size.
  if (auto declared = r.contentLength(); declared && *declared > kMaxPDFBytes) {
    net::httpError(w, "PDF too large", 413);
    return;
  }
  base::Result<std::string> body = r.readBody(kMaxPDFBytes);
  if (!body) {
    base::log::printf("[/score-pdf] body read error: %v", body.error());
    net::httpError(w, "PDF too large or unreadable", 413);
    return;
  }
  if (body->empty()) {
    net::httpError(w, "empty body", 400);
    return;
  }
  if (!startsWithPDFMagic(*body)) {
    net::httpError(w, "not a PDF (missing %PDF- header)", 400);
    return;
  }
  const PDFJob job = jobOf(r, *body);
  int64_t start = clock_.monoNanos();
  records::scoreResp v = scorer_.score(job);
  // took_ms covers scoring only, not the body read or the checks.
  v.TookMs = (clock_.monoNanos() - start) / 1000000;

  net::writeJSON(w, std::string_view(base::json::encode(v)), 200);
}

}  // namespace pdf
