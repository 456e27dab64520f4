// One document opened once with the object-model library for all the
// stages of a run: the library object and the page view are made on first
// use and kept, so that a large object table or page tree is read once.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <string_view>

#include "pdf/parse/deadline.h"
#include "pdf/parse/page_view.h"

namespace pdf {

class OpenedDocument {
 public:
  // `doc` must outlive the object.
  explicit OpenedDocument(std::string_view doc) : doc_(doc) {}
  OpenedDocument(const OpenedDocument&) = delete;
  OpenedDocument& operator=(const OpenedDocument&) = delete;

  std::string_view bytes() const { return doc_; }

  // The library object, opened on the first call. A failure to open is
  // thrown again, the same exception, on every call.
  QPDF& qpdf();

  // The page view of the document (page_view.h), walked on the first call
  // with that call's deadline; a failure of the walk is thrown again on
  // every call, as the open's is.
  const PageView& pages(const Deadline* deadline);

  // A stage changed the library object (it wrote a copy with another page
  // tree): the next use opens the document afresh, so later stages read it
  // as it is stored.
  void discard();

 private:
  std::string_view doc_;
  std::unique_ptr<QPDF> q_;
  std::exception_ptr openFailed_;
  std::optional<PageView> view_;
  std::exception_ptr walkFailed_;
};

// The document a stage reads: `shared` when the pipeline hands one, else
// one opened for the stage alone over `doc`.
class StageDocument {
 public:
  StageDocument(std::string_view doc, OpenedDocument* shared) {
    if (shared == nullptr) own_.emplace(doc);
    d_ = shared != nullptr ? shared : &*own_;
  }
  OpenedDocument& operator*() const { return *d_; }
  OpenedDocument* operator->() const { return d_; }

 private:
  std::optional<OpenedDocument> own_;
  OpenedDocument* d_;
};

}  // namespace pdf
