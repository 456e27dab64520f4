/*
 * Runs the parse pipeline over one document. Each stage in a fixed table extracts one kind of data
 * into a shared ParsedPDF record, with a crash guard and a timing log line around it. After the
 * stages, OCR runs when the content is image-only and the deadline still holds. makeStages builds
 * the stages once and defaultParseStages shares them, while parsePDFWith accepts any stage list
 * and OCR stage. A stage that crashes gets its fail callback, which stores that stage's empty
 * result and error, so later stages still run. The deadline is checked only between stages.
 */
#include "pdf/pdf_parser.h"

#include <exception>
#include <utility>

#include "base/crash.h"
#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "pdf/pdf_extractors.h"
#include "pdf/pdf_ocr.h"

namespace pdf {

// std::exception is caught first to keep its what() text; any other thrown type becomes the fixed
// text "unknown exception". The logged text and the returned text are the same value, so a
// caller's crash error matches the log line.
std::optional<std::string> runGuarded(std::string_view logPrefix, const std::function<void()>& fn) {
  std::optional<std::string> crash;
  try {
    fn();
  } catch (const std::exception& e) {
    crash = e.what();
  } catch (...) {
    crash = "unknown exception";
  }
  if (crash) {
    base::log::printf("%s PANIC: %v\nstack:\n%s", logPrefix, *crash, base::currentStack());
  }
  return crash;
}

namespace {

// A stage with one result field: on success the extractor's result goes to
// `field`, on failure its error to `errField`; after a crash the field is
// emptied and the crash error stored.
template <class T>
ParseStage singleFieldStage(const char* label, const char* crashLabel, Extracted<T> (*extract)(std::string_view),
                            T ParsedPDF::*field, std::optional<base::Error> ParsedPDF::*errField,
                            const char* crashFormat) {
  // The extractor and member pointers are captured by value, so the closures depend on nothing
  // from this call and stay valid inside the static stage table. Example: the images stage stores
  // runImages' vector in ParsedPDF::Images, or on error sets only ImageErr.
  return {label, crashLabel,
          [=](std::string_view doc, ParsedPDF& rec) {
            Extracted<T> r = extract(doc);
            // A value and an error never both land: on error the field keeps what it already held,
            // its default in a fresh record.
            if (r.err) {
              rec.*errField = std::move(r.err);
            } else {
              rec.*field = std::move(r.value);
            }
          },
          [=](ParsedPDF& rec, base::Error e) {
            // The field is reset to T{} so that, whatever run stored, the record shows an empty
            // result next to the crash error.
            rec.*field = T{};
            rec.*errField = std::move(e);
          },
          [=](const std::string& v) { return base::format(crashFormat, v); }};
}

// Moves each DocumentInfo field into the record under its record name; CreationDate and ModDate go
// to the Raw fields as they are. Called with an empty DocumentInfo, it clears all nine fields,
// which is how the structural stage's fail path resets them.
void storeInfo(ParsedPDF& rec, DocumentInfo&& i) {
  rec.Producer = std::move(i.Producer);
  rec.Creator = std::move(i.Creator);
  rec.Title = std::move(i.Title);
  rec.Author = std::move(i.Author);
  rec.CreationDateRaw = std::move(i.CreationDate);
  rec.ModDateRaw = std::move(i.ModDate);
  rec.Encrypted = i.Encrypted;
  rec.PageCount = i.PageCount;
  rec.FontNames = std::move(i.FontNames);
}

std::vector<ParseStage> makeStages() {
  std::vector<ParseStage> s;
  // Unlike the single-field stages, structural may store information together with an error: info
  // is kept on an encryption failure, so such a document still has its Producer and Encrypted flag
  // alongside StructuralErr.
  s.push_back({"structural", "STRUCTURAL",
               [](std::string_view doc, ParsedPDF& rec) {
                 StructuralResult r = runStructural(doc);
                 if (r.info) storeInfo(rec, std::move(*r.info));
                 // Assigned on every run, so a successful run leaves StructuralErr empty.
                 rec.StructuralErr = std::move(r.err);
               },
               [](ParsedPDF& rec, base::Error e) {
                 storeInfo(rec, DocumentInfo{});
                 rec.StructuralErr = std::move(e);
               },
               [](const std::string& v) { return base::format("document information panic: %v", v); }});
  // The push_back order is the pipeline's order; once the deadline passes, every later stage is
  // skipped, so earlier stages are the ones most likely to run.
  s.push_back(singleFieldStage("images", "IMAGES", runImages, &ParsedPDF::Images, &ParsedPDF::ImageErr,
                               "image extraction panic: %v"));
  s.push_back(singleFieldStage("text", "TEXT", runTextExtraction, &ParsedPDF::Text, &ParsedPDF::TextErr,
                               "text extraction panic: %v"));
  s.push_back(singleFieldStage("js", "JS-EXTRACT", runJSExtraction, &ParsedPDF::EmbeddedJS, &ParsedPDF::JSErr,
                               "embedded-JS extraction panic: %v"));
  s.push_back(singleFieldStage("embeddedfile", "EMBEDDEDFILE", runEmbeddedFileExtraction, &ParsedPDF::EmbeddedFiles,
                               &ParsedPDF::EmbeddedFileErr, "embedded-file extraction panic: %v"));
  s.push_back(singleFieldStage("fontmatrix", "FONTMATRIX", runFontMatrixExtraction, &ParsedPDF::FontMatrixIssues,
                               &ParsedPDF::FontMatrixErr, "fontmatrix extraction panic: %v"));
  // HasXFA is kept even when extraction reports an error, so presence can be known while the
  // scripts are not; only a crash clears it.
  s.push_back({"xfa", "XFA-EXTRACT",
               [](std::string_view doc, ParsedPDF& rec) {
                 XFAResult r = runXFAExtraction(doc);
                 rec.HasXFA = r.present;
                 if (r.err) {
                   rec.XFAErr = std::move(r.err);
                 } else {
                   rec.XFAScripts = std::move(r.scripts);
                 }
               },
               [](ParsedPDF& rec, base::Error e) {
                 rec.HasXFA = false;
                 rec.XFAScripts.clear();
                 rec.XFAErr = std::move(e);
               },
               [](const std::string& v) { return base::format("xfa extraction panic: %v", v); }});
  s.push_back(singleFieldStage("uri", "URI-EXTRACT", runURIExtraction, &ParsedPDF::URIActions, &ParsedPDF::URIErr,
                               "uri extraction panic: %v"));
  s.push_back(singleFieldStage("fontprogram", "FONTPROGRAM", runEmbeddedFontExtraction,
                               &ParsedPDF::EmbeddedFontIssues, &ParsedPDF::FontProgramErr,
                               "embedded-font extraction panic: %v"));
  return s;
}

// Overwrites OCRText and OCRInfoTag with whatever runOCR returns, empty values included.
void defaultOCR(const Deadline& deadline, ParsedPDF& rec) {
  OCRResult r = runOCR(deadline, rec);
  rec.OCRText = std::move(r.text);
  rec.OCRInfoTag = std::move(r.tag);
}

// Monotonic nanoseconds to whole milliseconds, truncated: 2,999,999 ns gives 2.
int64_t sinceMs(const base::Clock& clock, int64_t startMono) { return (clock.monoNanos() - startMono) / 1000000; }

}  // namespace

const std::vector<ParseStage>& defaultParseStages() {
  // A function-local static is initialized once, even under concurrent first calls, and is then
  // shared for the life of the process.
  static const std::vector<ParseStage> stages = makeStages();
  return stages;
}

ParseOutcome parsePDFWith(const Deadline& deadline, std::string_view doc, std::span<const ParseStage> stages,
                          const OCRStage& ocr) {
  ParseOutcome out;
  // The only path that returns with no record at all.
  if (doc.empty()) {
    out.err = base::Error("empty PDF body");
    return out;
  }
  ParsedPDF rec;
  const base::Clock& clock = deadline.clock();
  for (const ParseStage& st : stages) {
    // Once the deadline has passed, this stage and all later ones are
    // skipped; a stage that has started runs to its end.
    if (deadline.expired()) break;
    int64_t start = clock.monoNanos();
    // Each stage extracts into locals and stores only at its end, so a crash
    // leaves the record as it was; `fail` then stores the empty result.
    auto crash = runGuarded(base::format("[pdf_parser] %s", st.crashLabel), [&] { st.run(doc, rec); });
    // The crash text goes through the stage's format: a crash text "oops" in the images stage
    // stores ImageErr "image extraction panic: oops".
    if (crash) st.fail(rec, base::Error(st.crashError(*crash)));
    // Logged for crashed stages too; a skipped stage gets no line.
    base::log::printf("[pdf_parser] %s took %dms", st.label, sinceMs(clock, start));
  }

  bool imageOnly = isImageOnlyContent(rec);
  std::optional<base::Error> dlErr = deadline.err();
  base::log::printf("[pdf_parser] OCR gate check: ctx.Err=%v textlen=%d images=%d imageonly=%v",
                    dlErr ? dlErr->message() : std::string("<nil>"), base::trimSpace(rec.Text).size(),
                    rec.Images.size(), imageOnly);
  // OCR runs only when the deadline has not passed and the content is image-only; it receives the
  // same deadline.
  if (!dlErr && imageOnly) {
    int64_t start = clock.monoNanos();
    ocr(deadline, rec);
    base::log::printf("[pdf_parser] %s took %dms", "ocr", sinceMs(clock, start));
  }

  // Usable means a Producer, any text or any image. Example: the deadline expires during the image
  // stage after structural found a Producer, so err stays empty and the partial record is scored.
  // An unusable record takes the deadline's error, which is none while the deadline holds.
  bool usable = !rec.Producer.empty() || !rec.Text.empty() || !rec.Images.empty();
  if (!usable) out.err = deadline.err();
  // The record is returned even when err is set.
  out.record = std::move(rec);
  return out;
}

ParseOutcome parsePDF(const Deadline& deadline, std::string_view doc) {
  return parsePDFWith(deadline, doc, defaultParseStages(), defaultOCR);
}

}  // namespace pdf
