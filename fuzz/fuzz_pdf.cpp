// The PDF pipeline as the PDF worker runs it: parse, extract, signals and
// verdict over any bytes, in-process. The call never fails; a crash inside a
// stage is a finding of the sanitizers, not a verdict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/log.h"
#include "pdf/route.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::log::setSinks({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  records::scoreResp v = pdf::scorePDFBytes(body, "https://files.example/doc.pdf", "doc.pdf", true);
  if (v.Decision.empty()) std::abort();
  return 0;
}
