#include "pdf/extract/js.h"

namespace pdf {

Extracted<std::vector<EmbeddedJSEntry>> runJSExtraction(std::string_view, const Deadline&) {
  return {};
}

void extractJS(ExtractContext& x) {
  storeExtracted(runJSExtraction(x.doc, x.deadline), x.rec.EmbeddedJS, x.rec.JSErr);
}

}  // namespace pdf
