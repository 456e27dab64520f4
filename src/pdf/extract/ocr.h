// The OCR fallback for documents that carry almost no text but a large
// image: at most four large images recognised by Tesseract (English) on a
// worker thread, within what is left of the document's deadline.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "pdf/image/decode.h"
#include "pdf/parse/deadline.h"
#include "pdf/parsed.h"

namespace pdf {

// The budget of the OCR stage. It has not been measured on real hosts yet,
// so it is marked provisional, and the start says so.
inline constexpr base::Duration ocrTimeout = base::Duration(6'000'000'000);
inline constexpr bool ocrTimeoutProvisional = true;
// The budget in force: ocrTimeout, unless a test of the built agent set
// PELAGRIN_TEST_OCR_TIMEOUT_MS (whole milliseconds, read once) in the
// environment.
base::Duration ocrBudget();

// Logs the warning that the OCR budget is provisional, while it is. The
// process entry calls it first, before the log file is opened.
void warnProvisionalOCRTimeout();

struct OCRResult {
  std::string text;
  std::string tag;  // "", "pdf_ocr_timeout", "pdf_ocr_unavailable" or "pdf_ocr_error"
};

// The trimmed text is longer than 16 bytes.
bool hasMeaningfulText(std::string_view text);
// Some image has 250,000 pixels or more (by its stated size, or by its
// file's header when it states none).
bool hasSubstantialImage(const ParsedPDF& rec);
// The gate of the OCR stage: no meaningful text and a substantial image.
bool isImageOnlyContent(const ParsedPDF& rec);

// The images to recognise: the first four large ones with bytes, as the
// record holds them. Only their headers are read (a file still to be made
// is not made).
std::vector<std::shared_ptr<const ImageFile>> ocrCandidates(const ParsedPDF& rec);
// The encoded images to recognise: the candidates as PNG where they can be
// re-encoded.
std::vector<std::string> ocrCandidateImages(const ParsedPDF& rec);
// The image decoded by the image decoders and encoded as PNG; none when it
// cannot be, or once `cancel` is asked.
std::optional<std::string> toPNG(std::string_view bytes, std::stop_token cancel = {});
// The decode of one candidate for the engine: image::decode, or what a test
// hands runOCR (a slow one). It reads `cancel` inside its loops.
using CandidateDecoder = std::optional<image::Picture> (*)(std::string_view bytes,
                                                           std::stop_token cancel);
// The error says Tesseract or its language data could not be loaded.
bool isTesseractUnavailable(const base::Error& err);

// Recognises the candidates of `rec` within the budget (ocrBudget(), or what
// is left of the deadline when that is shorter). A run that takes longer is
// cancelled the moment the budget or the deadline passes and answers
// "pdf_ocr_timeout"; no record gives "pdf_ocr_error". At most as many runs
// recognise at once as the machine has cores. Each candidate is decoded by
// `decode` on the run's worker, which reads the run's cancel inside its
// loops (and so does the making of the engine's image from the pixels), and
// the pixels go to the engine as they are, the same pixels a PNG of them
// would give it; a candidate the decoders cannot read is passed over (no
// other library decodes it).
OCRResult runOCR(const Deadline& deadline, const ParsedPDF* rec,
                 CandidateDecoder decode = image::decode);
inline OCRResult runOCR(const Deadline& deadline, const ParsedPDF& rec,
                        CandidateDecoder decode = image::decode) {
  return runOCR(deadline, &rec, decode);
}

// Waits up to `wait` for the workers of abandoned runs (each asked to stop)
// to end; true when none runs any more. A process that serves one document
// after another asks it before the next, so that nothing of a document runs
// beside the next one.
bool waitForAbandonedOCR(base::Duration wait);

}  // namespace pdf
