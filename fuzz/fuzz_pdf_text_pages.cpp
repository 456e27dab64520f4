// The per-page text source over any bytes: the pages of the page view, each
// measured against small text limits, read by the text extractor from the
// document or from its copy with the pages cut and a flat tree. The
// document is opened once in the object model for the measuring and the
// copy, as the pipeline opens it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.h"
#include "base/time.h"
#include "pdf/extract/text.h"
#include "pdf/parse/deadline.h"
#include "pdf/parse/opened_document.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::log::setSinks({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  pdf::TextLimits limits;
  limits.docText = 64u << 10;
  limits.pageText = 16u << 10;
  limits.pageStrings = 16u << 10;
  limits.docStrings = 64u << 10;
  limits.pageContent = 256u << 10;
  limits.docContent = 1u << 20;
  pdf::Deadline dl(base::systemClock(), base::Duration(1'000'000'000));
  pdf::OpenedDocument opened(doc);
  (void)pdf::runTextExtraction(doc, limits, &dl, &opened);
  return 0;
}
