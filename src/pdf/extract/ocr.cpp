#include "pdf/extract/ocr.h"

#include "base/strings.h"
#include "pdf/image/decode.h"

namespace pdf {

namespace {

constexpr int64_t kSubstantialPixels = 250'000;

// Width x Height >= 250,000, without forming the product.
bool isLarge(int64_t w, int64_t h) { return w >= 1 && h >= 1 && w > (kSubstantialPixels - 1) / h; }

}  // namespace

bool hasMeaningfulText(std::string_view text) { return base::trimSpace(text).size() > 16; }

bool hasSubstantialImage(const ParsedPDF& rec) {
  for (const ExtractedImage& img : rec.Images) {
    if (img.Width < 1 || img.Height < 1) {
      // No stated size: the image file's header tells it.
      if (img.bytes().empty()) continue;
      std::optional<image::Size> s = image::decodeConfig(img.bytes());
      if (s && isLarge(s->width, s->height)) return true;
      continue;
    }
    if (isLarge(img.Width, img.Height)) return true;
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
