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

// `s` cut to at most `n` bytes, not inside a UTF-8 sequence.
std::string_view cutUTF8(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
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
  std::unique_ptr<poppler::document> d = openDocument(doc, out.err);
  if (!d) return out;
  // A document that needs a password counts as refused.
  if (d->is_locked()) {
    out.err = base::Error("document is encrypted and needs a password");
    return out;
  }
  // Pages that would run past their share are read from a copy of the
  // document in which they are cut.
  std::string bounded;
  std::set<size_t> skip;
  // Pages that were not measured (the deadline passed first) are not read.
  size_t measured = std::numeric_limits<size_t>::max();
  std::optional<TextBudget> budget = measureTextBudget(doc, limits, deadline);
  if (budget) measured = budget->measured;
  if (budget && !budget->cuts.empty()) {
    std::optional<std::string> copy = applyTextBudget(doc, *budget);
    std::optional<base::Error> copyErr;
    std::unique_ptr<poppler::document> cd;
    if (copy && copy->size() <= static_cast<size_t>(INT_MAX)) {
      bounded = std::move(*copy);
      cd = openDocument(bounded, copyErr);
    }
    if (cd && !cd->is_locked() && cd->pages() == d->pages()) {
      d = std::move(cd);
    } else {
      // Without the cut copy the pages to cut are left out.
      d.reset();
      bounded.clear();
      d = openDocument(doc, out.err);
      if (!d) return out;
      skip.clear();
      for (const TextBudget::Cut& c : budget->cuts) skip.insert(c.page);
    }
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
