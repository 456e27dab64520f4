// The parse pipeline: nine extractors in a fixed order under the document's
// deadline, each timed and each behind a crash guard, then the OCR fallback.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pdf/pdf_deadline.h"
#include "pdf/pdf_parsed.h"

namespace pdf {

// The result of parsePDF: the record (none only for an empty document) and
// an error (the deadline's, when the deadline passed before anything usable
// was found; "empty PDF body" for an empty document).
struct ParseOutcome {
  std::optional<ParsedPDF> record;
  std::optional<base::Error> err;
};

ParseOutcome parsePDF(const Deadline& deadline, std::string_view doc);

// One stage of the pipeline. `run` extracts from the document and stores its
// result in the record; `fail` stores the empty result of the stage and the
// error after a crash. Exposed so that tests can swap a stage.
struct ParseStage {
  const char* label;       // in the took line
  const char* crashLabel;  // in the crash line
  std::function<void(std::string_view doc, ParsedPDF& rec)> run;
  std::function<void(ParsedPDF& rec, base::Error err)> fail;
  std::function<std::string(const std::string& crashValue)> crashError;
};

// The nine stages in their order.
const std::vector<ParseStage>& defaultParseStages();

// parsePDF with the given stages and OCR stage.
using OCRStage = std::function<void(const Deadline&, ParsedPDF&)>;
ParseOutcome parsePDFWith(const Deadline& deadline, std::string_view doc, std::span<const ParseStage> stages,
                          const OCRStage& ocr);

// Runs `fn`, catching every exception; returns the crash value's text when
// one was caught. The crash is logged as "<prefix> PANIC: <value>" followed by
// "stack:" and the stack.
std::optional<std::string> runGuarded(std::string_view logPrefix, const std::function<void()>& fn);

}  // namespace pdf
