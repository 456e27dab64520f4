// The plain text of every page, through the PDF text extractor.
#include "pdf/extract/text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "pdf/guarded_unit.h"
#include "pdf/parse/kept_text.h"

namespace pdf {

namespace {

void quietPoppler(const std::string&, void*) {}

// A document of one empty page, which the text extractor opens as it is.
constexpr std::string_view kKeptOpenDoc =
    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids "
    "[3 0 R] /Count 1 >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >> "
    "endobj\nxref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n "
    "\n0000000115 00000 n \ntrailer << /Size 4 /Root 1 0 R >>\nstartxref\n182\n%%EOF\n";

// The text extractor reports its errors through one process-wide callback;
// it is silenced once, before the first document is opened. Its
// process-wide tables (encodings, character names, character maps) are
// made when a document opens while none is open and dropped when the last
// one closes, so one small document is opened then and kept open for the
// life of the process: the tables are made once, not once per document.
void silencePoppler() {
  static const bool once = [] {
    poppler::set_debug_error_function(quietPoppler, nullptr);
    // Never closed: the tables live as long as the process.
    static poppler::document* const kept = [] {
      try {
        return poppler::document::load_from_raw_data(kKeptOpenDoc.data(),
                                                     static_cast<int>(kKeptOpenDoc.size()));
      } catch (const std::exception&) {
        return static_cast<poppler::document*>(nullptr);
      }
    }();
    (void)kept;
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

// Reads pages 0 to `last` - 1 (less those in `skip`) on one or more
// threads, each taking the next page not yet taken, and joins their text in
// page order: each page's text without the extractor's end-of-page marks,
// cut at limits.pageText, followed by one line feed, the whole cut at
// limits.docText. Once the deadline has passed no page is begun; the text
// is that of the longest run of pages from the first that were read. Once
// that run holds limits.docText bytes, no page is begun either.
class PageReader {
 public:
  PageReader(size_t last, const std::set<size_t>& skip, const TextLimits& limits,
             const Deadline* deadline)
      : pages_(last), skip_(skip), limits_(limits), deadline_(deadline) {}

  // Reads pages with `d` until none is left.
  void read(poppler::document& d) {
    try {
      for (;;) {
        const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= pages_.size() || full_.load(std::memory_order_relaxed)) return;
        if (deadline_ && deadline_->expired()) return;
        Page& pg = pages_[i];
        if (!skip_.count(i)) readPage(d, i, pg);
        finish(i);
      }
    } catch (...) {
      std::lock_guard lock(mu_);
      if (!failure_) failure_ = std::current_exception();
      full_.store(true, std::memory_order_relaxed);
    }
  }

  // Opens its own copy of `doc` and reads pages with it.
  void readOwn(std::string_view doc) {
    std::optional<base::Error> err;
    std::unique_ptr<poppler::document> d;
    try {
      d = openDocument(doc, err);
    } catch (...) {
      std::lock_guard lock(mu_);
      if (!failure_) failure_ = std::current_exception();
      return;
    }
    if (d && !d->is_locked()) read(*d);
  }

  // What a reading thread threw outside a page (memory running out), thrown
  // on the calling thread.
  void rethrow() {
    if (failure_) std::rethrow_exception(failure_);
  }

  // The text of the pages read, in order; the failures of the pages it
  // holds are logged here, in page order.
  std::string join() {
    std::string text;
    for (size_t i = 0; i < pages_.size() && text.size() < limits_.docText; ++i) {
      Page& pg = pages_[i];
      if (!pg.done) break;
      if (pg.failure) {
        base::log::printf("[pdf_parser] page %d text extract: %v", i + 1, *pg.failure);
        continue;
      }
      if (!pg.read) continue;
      text.append(pg.text, 0, joinedSize(pg, text.size()));
      text += '\n';
    }
    return text;
  }

 private:
  struct Page {
    bool done = false;  // taken and finished (read, failed, skipped or absent)
    bool read = false;  // its text is `text`
    std::string text;
    std::optional<std::string> failure;
  };

  // How much of the text of `pg` joins a text of `before` bytes (below
  // limits.docText): all of it, or as much as leaves room for its line
  // feed.
  size_t joinedSize(const Page& pg, size_t before) const {
    const size_t room = limits_.docText - before - 1;
    return cutUTF8(pg.text, std::min(limits_.pageText, room)).size();
  }

  void readPage(poppler::document& d, size_t i, Page& pg) {
    std::unique_ptr<poppler::page> p(d.create_page(static_cast<int>(i)));
    if (!p) return;
    try {
      // Content order; the extractor's own end-of-page marks (line ends and
      // a form feed) are dropped, the page then ends with one line feed.
      poppler::byte_array utf8 =
          p->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
      std::string_view page(utf8.data(), utf8.size());
      while (!page.empty() && (page.back() == '\f' || page.back() == '\n')) page.remove_suffix(1);
      pg.text.assign(cutUTF8(page, limits_.pageText));
      pg.read = true;
    } catch (const std::exception& e) {
      pg.failure = e.what();
    }
  }

  // Page `i` is finished: the run of finished pages from the first grows,
  // and once its text fills the document's share no page is begun.
  void finish(size_t i) {
    std::lock_guard lock(mu_);
    pages_[i].done = true;
    while (joined_ < pages_.size() && pages_[joined_].done && joinedBytes_ < limits_.docText) {
      const Page& pg = pages_[joined_++];
      if (pg.read) joinedBytes_ += joinedSize(pg, joinedBytes_) + 1;
    }
    if (joinedBytes_ >= limits_.docText) full_.store(true, std::memory_order_relaxed);
  }

  std::vector<Page> pages_;
  const std::set<size_t>& skip_;
  const TextLimits& limits_;
  const Deadline* deadline_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> full_{false};
  std::mutex mu_;
  size_t joined_ = 0;
  size_t joinedBytes_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

Extracted<std::string> runTextExtraction(std::string_view doc, const TextLimits& limits,
                                         const Deadline* deadline, OpenedDocument* opened,
                                         int threads) {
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
  std::optional<TextBudget> budget = measureTextBudget(doc, limits, deadline, opened);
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
    std::optional<std::string> copy = applyTextBudget(doc, *budget, opened);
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
  const int pages = d->pages();
  size_t last = static_cast<size_t>(pages);
  if (measured < last) last = measured;
  PageReader reader(last, skip, limits, deadline);
  std::string_view source = bounded.empty() ? doc : std::string_view(bounded);
  const size_t extra =
      std::min<size_t>(static_cast<size_t>(std::max(threads, 1)) - 1, last > 0 ? last - 1 : 0);
  {
    // The calling thread reads with the document it opened; each other
    // thread opens its own (the text library is not safe to share between
    // threads), and works for the stage's guarded unit.
    const UnitTicket unit = currentUnitTicket();
    std::vector<std::jthread> helpers;
    helpers.reserve(extra);
    for (size_t t = 0; t < extra; ++t) {
      // A thread that cannot be started leaves its pages to the others.
      try {
        helpers.emplace_back([&reader, &unit, source] {
          JoinedUnit joined(unit);
          reader.readOwn(source);
        });
      } catch (const std::system_error&) {
        break;
      }
    }
    reader.read(*d);
  }
  reader.rethrow();
  std::string text = reader.join();
  out.value = std::move(text);
  return out;
}

void extractText(ExtractContext& x) {
  storeExtracted(runTextExtraction(x.doc, {}, &x.deadline, x.opened, x.textThreads), x.rec.Text,
                 x.rec.TextErr);
}

}  // namespace pdf
