// The stream decoder with its bounds over any bytes: every stream of the
// document (the first 64) is tested against the bounds and decoded through
// every filter the library reads, at most 1 MiB of it; a stream whose
// predictor is beyond the bounds is decoded without it, as the text stage
// measures it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string_view>

#include "pdf/parse/qpdf.h"
#include "pdf/parse/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  try {
    std::unique_ptr<QPDF> q = pdf::openQPDF(doc);
    int streams = 0;
    for (const auto& [og, entry] : q->getXRefTable()) {
      if (streams >= 64) break;
      QPDFObjectHandle o = q->getObject(og);
      if (!o.isStream()) continue;
      ++streams;
      (void)pdf::readStreamCapped(o, qpdf_dl_all, 1u << 20);
      if (pdf::decodeRefusal(o) == pdf::DecodeRefusal::kPredictorTooWide) {
        if (auto plain = pdf::withoutPredictor(o)) {
          (void)pdf::readStreamCapped(*plain, qpdf_dl_specialized, 1u << 20);
        }
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
