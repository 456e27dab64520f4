// What the text extractor may spend on one document. The extractor cannot
// be stopped inside a page, and its cost grows with the text that a page's
// content shows (strings, and the forms it draws, as often as it draws
// them), so each page's content is measured first. A page that would run
// past its share is handed to the extractor cut where the share ends: its
// content up to that point, without the form that would overrun it and
// without its annotations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/parse/deadline.h"
#include "pdf/parse/opened_document.h"

namespace pdf {

// The limits of the text stage, all in bytes. The defaults are the
// product's; tests pass smaller ones.
struct TextLimits {
  size_t docText = 16u << 20;        // extracted text of the whole document
  size_t pageText = 1u << 20;        // extracted text of one page
  uint64_t pageStrings = 1u << 20;   // string bytes one page's content may show
  uint64_t docStrings = 16u << 20;   // string bytes of all pages together
  uint64_t pageContent = 16u << 20;  // content one page may run, forms included
  uint64_t docContent = 256u << 20;  // content of all pages together
};

// Where a document's pages have to be cut to stay within `limits`.
struct TextBudget {
  struct Cut {
    size_t page = 0;      // 0-based
    std::string content;  // the page's content up to the cut
  };
  std::vector<Cut> cuts;  // in page order; empty when every page fits
  // The font programs and character maps of the pages' fonts that the
  // decoders do not take (more filters than they take), by object and
  // generation number: the extractor is handed them empty. `fontPages`
  // are the pages whose fonts have one, in page order.
  std::vector<std::pair<int, int>> refusedFontStreams;
  std::vector<size_t> fontPages;
  // The pages of the document's page view (page_view.h), which the text
  // extractor is to read.
  size_t pages = 0;
  // The pages from this one on were not measured: the deadline passed.
  size_t measured = std::numeric_limits<size_t>::max();
};

// Measures every page of `doc` with the object-model library, up to where
// `deadline` (when given) has passed. None when the library cannot read the
// document (the extractor then reads it as it is). Reads `opened` when given
// (the pipeline's document).
std::optional<TextBudget> measureTextBudget(std::string_view doc, const TextLimits& limits,
                                            const Deadline* deadline = nullptr,
                                            OpenedDocument* opened = nullptr);

// `doc` with the cut pages' content replaced (and their annotations
// removed), the refused font streams empty, and a page tree that lists the
// pages of the page view, as a new document; none when the library cannot
// write it. Made from `opened` when given, which is left as it was.
std::optional<std::string> applyTextBudget(std::string_view doc, const TextBudget& budget,
                                           OpenedDocument* opened = nullptr);

}  // namespace pdf
