// The plain text of every page, through the PDF text extractor.
#include "pdf/extract/text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "base/format.h"
#include "base/log.h"
#include "pdf/parse/kept_text.h"

namespace pdf {

namespace {

void quietPoppler(const std::string&, void*) {}

// The text extractor reports its errors through one process-wide callback;
// it is silenced once, before the first document is opened.
void silencePoppler() {
  static const bool once = [] {
    poppler::set_debug_error_function(quietPoppler, nullptr);
    return true;
  }();
  (void)once;
}

std::unique_ptr<poppler::document> openDocument(std::string_view doc,
                                                std::optional<base::Error>& err) {
  std::unique_ptr<poppler::document> d;
  try {
    d.reset(poppler::document::load_from_raw_data(doc.data(), static_cast<int>(doc.size())));
  } catch (const std::exception& e) {
    err = base::Error(e.what());
    return nullptr;
  }
  if (!d) err = base::Error("the text extractor could not open the document");
  return d;
}

}  // namespace

Extracted<std::string> runTextExtraction(std::string_view doc, const TextLimits& limits,
                                         const Deadline* deadline) {
  Extracted<std::string> out;
  silencePoppler();
  if (doc.size() > static_cast<size_t>(INT_MAX)) {
    out.err = base::Error("document too large for the text extractor");
    return out;
  }
  std::optional<base::Error> openErr;
  std::unique_ptr<poppler::document> d = openDocument(doc, openErr);
  // A document that needs a password counts as refused.
  if (d && d->is_locked()) {
    out.err = base::Error("document is encrypted and needs a password");
    return out;
  }
  // The pages to read are those of the document's page view. Pages that
  // would run past their share, and a tree of which the extractor reads
  // other pages than the view's, are read from a copy of the document
  // with the pages cut and a tree of the view's pages.
  std::string bounded;
  std::set<size_t> skip;
  // Pages that were not measured (the deadline passed first) are not read.
  size_t measured = std::numeric_limits<size_t>::max();
  std::optional<TextBudget> budget = measureTextBudget(doc, limits, deadline);
  // Without a view (the object model cannot read the document, or finds
  // no page in it) the extractor reads the document as it is.
  if (budget && budget->pages == 0) budget.reset();
  if (budget) measured = budget->measured;
  if (measured == 0) return out;
  const auto readsView = [&](const poppler::document* pd) {
    return pd != nullptr && !pd->is_locked() && static_cast<size_t>(pd->pages()) == budget->pages;
  };
  if (budget &&
      (!budget->cuts.empty() || !budget->refusedFontStreams.empty() || !readsView(d.get()))) {
    std::optional<std::string> copy = applyTextBudget(doc, *budget);
    std::optional<base::Error> copyErr;
    std::unique_ptr<poppler::document> cd;
    if (copy && copy->size() <= static_cast<size_t>(INT_MAX)) {
      bounded = std::move(*copy);
      cd = openDocument(bounded, copyErr);
    }
    if (readsView(cd.get())) {
      d = std::move(cd);
    } else if (readsView(d.get())) {
      // Without the cut copy the pages to cut are left out.
      cd.reset();
      bounded.clear();
      for (const TextBudget::Cut& c : budget->cuts) skip.insert(c.page);
      // Nor is a page whose fonts the extractor would decode unbounded.
      skip.insert(budget->fontPages.begin(), budget->fontPages.end());
    } else {
      out.err =
          base::Error(base::format("the text extractor reads %d pages of a document of %d pages",
                                   d ? d->pages() : 0, budget->pages));
      return out;
    }
  }
  if (!d) {
    out.err = std::move(openErr);
    return out;
  }
  std::string text;
  int pages = d->pages();
  for (int i = 0; i < pages && text.size() < limits.docText; ++i) {
    if ((deadline && deadline->expired()) || static_cast<size_t>(i) >= measured) break;
    if (skip.count(static_cast<size_t>(i))) continue;
    std::unique_ptr<poppler::page> p(d->create_page(i));
    if (!p) continue;
    try {
      // Content order; the extractor's own end-of-page marks (line ends and
      // a form feed) are dropped, the page then ends with one line feed.
      poppler::byte_array utf8 =
          p->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
      std::string_view page(utf8.data(), utf8.size());
      while (!page.empty() && (page.back() == '\f' || page.back() == '\n')) page.remove_suffix(1);
      const size_t room = limits.docText - text.size() - 1;
      text.append(cutUTF8(page, std::min(limits.pageText, room)));
      text += '\n';
    } catch (const std::exception& e) {
      base::log::printf("[pdf_parser] page %d text extract: %v", i + 1, e.what());
    }
  }
  out.value = std::move(text);
  return out;
}

void extractText(ExtractContext& x) {
  storeExtracted(runTextExtraction(x.doc, {}, &x.deadline), x.rec.Text, x.rec.TextErr);
}

}  // namespace pdf
