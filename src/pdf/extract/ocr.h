// The OCR fallback for documents that carry almost no text but a large image.
#pragma once

#include <string>
#include <string_view>

#include "pdf/parse/deadline.h"
#include "pdf/parsed.h"

namespace pdf {

struct OCRResult {
  std::string text;
  std::string tag;  // "", "pdf_ocr_timeout", "pdf_ocr_unavailable" or "pdf_ocr_error"
};

// The trimmed text is longer than 16 bytes.
bool hasMeaningfulText(std::string_view text);
// Some image has 250,000 pixels or more.
bool hasSubstantialImage(const ParsedPDF& rec);
// The gate of the OCR stage: no meaningful text and a substantial image.
bool isImageOnlyContent(const ParsedPDF& rec);

// Recognises the text of the largest images within what is left of the
// deadline.
OCRResult runOCR(const Deadline& deadline, const ParsedPDF& rec);

}  // namespace pdf
