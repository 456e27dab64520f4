#include "pdf/extract/font_program.h"

namespace pdf {

Extracted<std::vector<EmbeddedFontIssue>> runEmbeddedFontExtraction(std::string_view,
                                                                    const Deadline&) {
  return {};
}

void extractFontProgram(ExtractContext& x) {
  storeExtracted(runEmbeddedFontExtraction(x.doc, x.deadline), x.rec.EmbeddedFontIssues,
                 x.rec.FontProgramErr);
}

}  // namespace pdf
