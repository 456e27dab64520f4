#include "pdf/extract/embedded_files.h"

namespace pdf {

Extracted<std::vector<EmbeddedFileEntry>> runEmbeddedFileExtraction(std::string_view,
                                                                    const Deadline&) {
  return {};
}

void extractEmbeddedFiles(ExtractContext& x) {
  storeExtracted(runEmbeddedFileExtraction(x.doc, x.deadline), x.rec.EmbeddedFiles,
                 x.rec.EmbeddedFileErr);
}

}  // namespace pdf
