// The plain text of every page, through the PDF text extractor.
#include "pdf/extract/text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <exception>
#include <memory>

#include "base/format.h"
#include "base/log.h"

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

}  // namespace

Extracted<std::string> runTextExtraction(std::string_view doc) {
  Extracted<std::string> out;
  silencePoppler();
  if (doc.size() > static_cast<size_t>(INT_MAX)) {
    out.err = base::Error("document too large for the text extractor");
    return out;
  }
  std::unique_ptr<poppler::document> d;
  try {
    d.reset(poppler::document::load_from_raw_data(doc.data(), static_cast<int>(doc.size())));
  } catch (const std::exception& e) {
    out.err = base::Error(e.what());
    return out;
  }
  if (!d) {
    out.err = base::Error("the text extractor could not open the document");
    return out;
  }
  // A document that needs a password counts as refused.
  if (d->is_locked()) {
    out.err = base::Error("document is encrypted and needs a password");
    return out;
  }
  std::string text;
  int pages = d->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> p(d->create_page(i));
    if (!p) continue;
    try {
      // Content order; the extractor's own end-of-page marks (line ends and
      // a form feed) are dropped, the page then ends with one line feed.
      poppler::byte_array utf8 =
          p->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
      std::string_view page(utf8.data(), utf8.size());
      while (!page.empty() && (page.back() == '\f' || page.back() == '\n')) page.remove_suffix(1);
      text.append(page);
      text += '\n';
    } catch (const std::exception& e) {
      base::log::printf("[pdf_parser] page %d text extract: %v", i + 1, e.what());
    }
  }
  out.value = std::move(text);
  return out;
}

void extractText(ExtractContext& x) {
  storeExtracted(runTextExtraction(x.doc), x.rec.Text, x.rec.TextErr);
}

}  // namespace pdf
