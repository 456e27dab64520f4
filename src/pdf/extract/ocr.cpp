#include "pdf/extract/ocr.h"

#include "base/strings.h"

namespace pdf {

namespace {
constexpr int64_t kSubstantialPixels = 250'000;
}

bool hasMeaningfulText(std::string_view text) { return base::trimSpace(text).size() > 16; }

bool hasSubstantialImage(const ParsedPDF& rec) {
  for (const ExtractedImage& img : rec.Images) {
    // Images without declared dimensions are measured from their headers by
    // the OCR stage's image decoders, which are not wired in yet.
    if (img.Width < 1 || img.Height < 1) continue;
    // Width x Height >= 250,000, without forming the product.
    if (img.Width > (kSubstantialPixels - 1) / img.Height) return true;
  }
  return false;
}

bool isImageOnlyContent(const ParsedPDF& rec) {
  return !hasMeaningfulText(rec.Text) && hasSubstantialImage(rec);
}

OCRResult runOCR(const Deadline&, const ParsedPDF&) {
  // The recognition engine is not wired in yet: no text, no tag.
  return {};
}

}  // namespace pdf
