#include "pdf/extract/uri.h"

namespace pdf {

Extracted<std::vector<URIEntry>> runURIExtraction(std::string_view, const Deadline&) { return {}; }

void extractURI(ExtractContext& x) {
  storeExtracted(runURIExtraction(x.doc, x.deadline), x.rec.URIActions, x.rec.URIErr);
}

}  // namespace pdf
