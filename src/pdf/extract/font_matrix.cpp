#include "pdf/extract/font_matrix.h"

namespace pdf {

Extracted<std::vector<FontMatrixIssue>> runFontMatrixExtraction(std::string_view, const Deadline&) {
  return {};
}

void extractFontMatrix(ExtractContext& x) {
  storeExtracted(runFontMatrixExtraction(x.doc, x.deadline), x.rec.FontMatrixIssues,
                 x.rec.FontMatrixErr);
}

}  // namespace pdf
