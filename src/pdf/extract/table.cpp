// The extractor table: the stages of the parse pipeline in their order.
#include <utility>

#include "pdf/extract/embedded_files.h"
#include "pdf/extract/font_matrix.h"
#include "pdf/extract/font_program.h"
#include "pdf/extract/images.h"
#include "pdf/extract/js.h"
#include "pdf/extract/ocr.h"
#include "pdf/extract/structural.h"
#include "pdf/extract/text.h"
#include "pdf/extract/uri.h"
#include "pdf/extract/xfa.h"
#include "pdf/parse/pipeline.h"

namespace pdf {

namespace {

// Stores an empty DocumentInfo, so the record's information fields are emptied (Encrypted false,
// PageCount 0, no font names) and nothing the crashed run stored survives, then records the crash
// as StructuralErr.
void structuralCrashed(ParsedPDF& rec, base::Error err) {
  storeDocumentInfo(rec, DocumentInfo{});
  rec.StructuralErr = std::move(err);
}

// Clears both XFA results, so a crash mid-run leaves no partial scripts, and records the crash as
// XFAErr.
void xfaCrashed(ParsedPDF& rec, base::Error err) {
  rec.HasXFA = false;
  rec.XFAScripts.clear();
  rec.XFAErr = std::move(err);
}

}  // namespace

const std::vector<ExtractorRow>& extractorTable() {
  using P = ParsedPDF;
  // Built once, on the first call, as a function-local static; every later call returns the same
  // rows. Each row gives a name, a tag, a crash message with %v for the error, the extractor, and
  // what to store when it crashes.
  static const std::vector<ExtractorRow> rows = {
      {"structural", "STRUCTURAL", "document information panic: %v", extractStructural,
       structuralCrashed},
      {"images", "IMAGES", "image extraction panic: %v", extractImages,
       storeCrash<&P::Images, &P::ImageErr>},
      {"text", "TEXT", "text extraction panic: %v", extractText, storeCrash<&P::Text, &P::TextErr>},
      {"js", "JS-EXTRACT", "embedded-JS extraction panic: %v", extractJS,
       storeCrash<&P::EmbeddedJS, &P::JSErr>},
      {"embeddedfile", "EMBEDDEDFILE", "embedded-file extraction panic: %v", extractEmbeddedFiles,
       storeCrash<&P::EmbeddedFiles, &P::EmbeddedFileErr>},
      {"fontmatrix", "FONTMATRIX", "fontmatrix extraction panic: %v", extractFontMatrix,
       storeCrash<&P::FontMatrixIssues, &P::FontMatrixErr>},
      {"xfa", "XFA-EXTRACT", "xfa extraction panic: %v", extractXFA, xfaCrashed},
      {"uri", "URI-EXTRACT", "uri extraction panic: %v", extractURI,
       storeCrash<&P::URIActions, &P::URIErr>},
      {"fontprogram", "FONTPROGRAM", "embedded-font extraction panic: %v", extractFontProgram,
       storeCrash<&P::EmbeddedFontIssues, &P::FontProgramErr>},
  };
  return rows;
}

ParseOutcome parsePDF(const Deadline& deadline, std::string_view doc, const ParseRun& run) {
  // Built once; the runner moves the OCR result's text and tag into the record.
  static const OCRStage ocr{isImageOnlyContent, [](const Deadline& dl, ParsedPDF& rec) {
                              OCRResult r = runOCR(dl, rec);
                              rec.OCRText = std::move(r.text);
                              rec.OCRInfoTag = std::move(r.tag);
                            }};
  // The shared pipeline runs the table's rows with this OCR stage.
  return parsePDFWith(deadline, doc, extractorTable(), ocr, run);
}

}  // namespace pdf
