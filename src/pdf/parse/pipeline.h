// The parse pipeline: the extractors in a fixed order under the document's
// deadline, each timed and each behind a crash guard, then the OCR fallback.
//
// The extractors are a table of rows (extract/table.cpp). A row names its
// stage, the crash label and crash error of its guard, and one function of
// the extractor's own file that extracts from the document and stores its
// result in the record. Adding an extractor is a new file and one row.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "pdf/parse/deadline.h"
#include "pdf/parse/opened_document.h"
#include "pdf/parse/scan_text.h"
#include "pdf/parsed.h"

namespace pdf {

// What one extractor returns: its result, or an error (none on success).
template <class T>
struct Extracted {
  T value{};
  std::optional<base::Error> err;
};

// What an extractor row works on: the document bytes, the request's
// deadline (extractors that walk many objects test it between objects and
// stop early once it has passed), the record it stores its result in, and
// the scan text that several raw scans share, the document opened once for
// the stages that read its objects, the threads the text stage may read
// pages on, and whether the reference data holds kit image hashes (the
// image stage then makes every image file itself).
struct ExtractContext {
  std::string_view doc;
  const Deadline& deadline;
  ParsedPDF& rec;
  ScanText* scanText =
      nullptr;  // shared by the extractors of this document; none: each builds its own
  OpenedDocument* opened = nullptr;  // shared likewise; none: each opens its own
  int textThreads = 1;
  bool kitHashes = false;
};

// One row of the extractor table.
struct ExtractorRow {
  const char* label;        // in the "took" line
  const char* crashLabel;   // in the crash line
  const char* crashFormat;  // the error stored after a crash, with %v for the crash value
  // Extracts and stores the result (or the error) in the record. It stores
  // only at its end, so a crash leaves the record as it was.
  std::function<void(ExtractContext&)> run;
  // After a crash: stores the empty result of the stage and the error.
  void (*crashed)(ParsedPDF& rec, base::Error err);
};

// The `crashed` function of a stage with one result field and one error
// field.
template <auto Field, auto ErrField>
void storeCrash(ParsedPDF& rec, base::Error err) {
  rec.*Field = {};
  rec.*ErrField = std::move(err);
}

// Stores an extractor's result in `field`, or its error in `errField`.
template <class T>
void storeExtracted(Extracted<T>&& r, T& field, std::optional<base::Error>& errField) {
  if (r.err) {
    errField = std::move(r.err);
  } else {
    field = std::move(r.value);
  }
}

// The extractor rows in their order (extract/table.cpp).
const std::vector<ExtractorRow>& extractorTable();

// An extractor row is the guarded unit whose id is its stage label. The
// prefix of its crash line ("[pdf_parser] TEXT"), and the whole line as a
// format ("[pdf_parser] TEXT PANIC: %v\nstack:\n%s": the crash value, the
// stack).
std::string extractorCrashPrefix(const ExtractorRow& row);
std::string extractorCrashLine(const ExtractorRow& row);

// What the PDF worker hears of the stages of a document: each extractor
// row, then the OCR stage (kOCRStage, from its gate to its end), as it
// starts and as it ends, with the record as the stage left it, so that the
// agent keeps what ended even when the worker does not finish; and, in a
// run after a crash, the stages that earlier runs delivered, which are then
// stored as delivered and not run again. In the agent's own process nothing
// observes the stages.
class StageObserver {
 public:
  virtual ~StageObserver() = default;
  virtual void started(std::string_view stage) = 0;
  // Stores in `rec` what an earlier run of the document delivered for the
  // stage; false when it delivered nothing whole (the stage then runs).
  virtual bool replay(std::string_view stage, ParsedPDF& rec) = 0;
  virtual void ended(std::string_view stage, const ParsedPDF& rec) = 0;
};

// The most threads one document's text is read on.
inline constexpr int kMaxTextThreads = 4;
// The budget of one of `documents` documents analysed at once on `cores`
// cores: an equal share of the cores, from 1 to kMaxTextThreads.
int textThreadsFor(size_t cores, size_t documents);

// What one run of the pipeline is handed besides its document and
// deadline.
struct ParseRun {
  // Hears of the stages (the PDF worker's); none in the agent's process.
  StageObserver* stages = nullptr;
  // The threads the document's text may be read on, from 1 to
  // kMaxTextThreads (the PDF worker's job carries its budget); 0: the
  // number of cores, at most kMaxTextThreads.
  int textThreads = 0;
  // The reference data holds kit image hashes.
  bool kitHashes = false;
};

// The result of parsePDF: the record (none only for an empty document) and
// an error (the deadline's, when the deadline passed before anything usable
// was found; "empty PDF body" for an empty document).
struct ParseOutcome {
  std::optional<ParsedPDF> record;
  std::optional<base::Error> err;
};

// The pipeline with the extractor table and the OCR stage.
ParseOutcome parsePDF(const Deadline& deadline, std::string_view doc, const ParseRun& run = {});

// The OCR fallback: its gate, tested once the extractors are done, and the
// stage that stores the recognised text and information tag.
struct OCRStage {
  std::function<bool(const ParsedPDF&)> gate;
  std::function<void(const Deadline&, ParsedPDF&)> run;
};

// parsePDF with the given rows and OCR stage (tests swap them).
ParseOutcome parsePDFWith(const Deadline& deadline, std::string_view doc,
                          std::span<const ExtractorRow> rows, const OCRStage& ocr,
                          const ParseRun& run = {});

// The label of the OCR stage, which begins with the gate.
inline constexpr std::string_view kOCRStage = "ocr";

// The record holds something usable: a producer, text or an image. A
// record without any is the deadline's failure once it has passed.
bool usableRecord(const ParsedPDF& rec);

// Logs the OCR gate line: the deadline's state, the trimmed text's length,
// the number of images and the gate's answer.
void logOCRGate(const ParsedPDF& rec, const std::optional<base::Error>& deadlineErr,
                bool imageOnly);

// Runs `fn`, catching every exception; returns the crash value's text when
// one was caught. The crash is logged as "<prefix> PANIC: <value>" followed by
// "stack:" and the stack.
std::optional<std::string> runGuarded(std::string_view logPrefix, const std::function<void()>& fn);

}  // namespace pdf
