// The page view over any bytes: the walk of the page tree with its set of
// the nodes seen, and the flat tree that the text stage's copy carries,
// written and walked again. The view of the copy must be the view.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "base/time.h"
#include "pdf/parse/deadline.h"
#include "pdf/parse/page_view.h"
#include "pdf/parse/qpdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  pdf::Deadline dl(base::systemClock(), base::Duration(1'000'000'000));
  size_t pages = 0;
  std::string copy;
  try {
    std::unique_ptr<QPDF> q = pdf::openQPDF(doc);
    pdf::PageView v = pdf::walkPages(*q, &dl);
    if (!v.complete) return 0;
    pages = v.pages.size();
    pdf::flattenPageTree(*q, v);
    copy = pdf::writeAsStored(*q);
  } catch (const std::exception&) {
    return 0;
  }
  try {
    std::unique_ptr<QPDF> again = pdf::openQPDF(copy);
    pdf::PageView v = pdf::walkPages(*again, &dl);
    if (v.complete && v.pages.size() != pages) std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
