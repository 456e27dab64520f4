/*
 * Opens the library object and walks the pages at most once each, caching the result or the thrown
 * exception until discard clears all four.
 */
#include "pdf/parse/opened_document.h"

#include "pdf/parse/qpdf.h"

namespace pdf {

QPDF& OpenedDocument::qpdf() {
  if (openFailed_) std::rethrow_exception(openFailed_);
  if (!q_) {
    try {
      q_ = openQPDF(doc_);
    } catch (...) {
      openFailed_ = std::current_exception();
      throw;
    }
  }
  return *q_;
}

const PageView& OpenedDocument::pages(const Deadline* deadline) {
  if (walkFailed_) std::rethrow_exception(walkFailed_);
  if (!view_) {
    // An open failure is rethrown from here and is not recorded as a walk failure.
    QPDF& q = qpdf();
    try {
      view_ = walkPages(q, deadline);
    } catch (...) {
      walkFailed_ = std::current_exception();
      throw;
    }
  }
  return *view_;
}

void OpenedDocument::discard() {
  view_.reset();
  walkFailed_ = nullptr;
  q_.reset();
  openFailed_ = nullptr;
}

}  // namespace pdf
