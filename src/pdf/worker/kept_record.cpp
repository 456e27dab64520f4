#include "pdf/worker/kept_record.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "pdf/parse/deadline.h"
#include "pdf/parse/pipeline.h"
#include "pdf/worker/record_codec.h"
#include "platform/child_process.h"
#include "platform/memory_file.h"

namespace pdf::worker {

namespace {

// Stores the failure of the stage `label` as its extractor's error; a
// stage without a row of the table (the OCR stage) gets its tag.
void storeStageFailure(const std::string& label, ParsedPDF& rec, base::Error err, bool crashed) {
  if (label == kOCRStage) {
    rec.OCRInfoTag = crashed ? "pdf_ocr_error" : "pdf_ocr_timeout";
    return;
  }
  for (const ExtractorRow& row : extractorTable()) {
    if (label == row.label) row.crashed(rec, err);
  }
}

// Runs `use` over the bytes of a sealed result file; false when it cannot
// be mapped.
template <class Use>
bool withResult(const base::UniqueFd& file, Use use) {
  auto copy = platform::duplicateDescriptor(file.get());
  if (!copy) return false;
  platform::MappedFile map(std::move(*copy));
  if (!map.ok()) return false;
  use(map.bytes());
  return true;
}

}  // namespace

size_t keptShareOf(std::string_view label) {
  for (const StageShare& s : kStageShares) {
    if (label == s.label) return s.bytes;
  }
  return kOtherStageShare;
}

void KeptRecord::runBegins() {
  running_.reset();
  extractionEnded_ = false;
}

void KeptRecord::stageStarted(std::string label) {
  if (label == kOCRStage) reachedOCR_ = true;
  running_ = std::move(label);
}

void KeptRecord::stageEnded(const std::string& label, bool whole, base::UniqueFd file,
                            const std::string& failure) {
  running_.reset();
  if (label == kOCRStage) extractionEnded_ = true;
  Stage next{label, nullptr, whole, failure};
  if (failure.empty() && file) {
    // The worker must not be able to change the file under the agent's
    // mapping: only a sealed one is kept.
    auto size = platform::sealedFileSize(file.get());
    if (!size) {
      next.failure = base::format("%s result: %v", label, size.error());
    } else if (*size > shareOf_(label)) {
      next.failure = base::format("%s result of %d bytes is past its share of %d bytes to keep",
                                  label, *size, shareOf_(label));
    } else {
      next.file = std::make_shared<base::UniqueFd>(std::move(file));
    }
  }
  if (!next.failure.empty()) next.whole = false;
  auto it = std::find_if(stages_.begin(), stages_.end(),
                         [&](const Stage& s) { return s.label == label; });
  if (it != stages_.end()) {
    *it = std::move(next);
  } else if (stages_.size() < kMaxKeptStages) {
    stages_.push_back(std::move(next));
  }
}

std::optional<std::string> KeptRecord::replayFile() const {
  std::map<std::string, std::string> whole;
  for (const Stage& s : stages_) {
    if (!s.whole || !s.file) continue;
    withResult(*s.file, [&](std::string_view bytes) { whole[s.label] = std::string(bytes); });
  }
  if (whole.empty()) return std::nullopt;
  return encodeStageResults(whole);
}

ParsedPDF KeptRecord::record(const std::optional<std::string>& crashValue) const {
  ParsedPDF rec;
  for (const Stage& s : stages_) {
    if (!s.failure.empty()) {
      storeStageFailure(s.label, rec, base::Error(s.failure), true);
      continue;
    }
    if (!s.file) continue;
    // A result that does not decode is passed over: the worker that sent it
    // is not to be trusted further than its fields.
    withResult(*s.file, [&](std::string_view bytes) {
      ParsedPDF next = rec;
      if (applyChanges(bytes, next)) rec = std::move(next);
    });
  }
  if (running_) {
    if (*running_ == kOCRStage) {
      storeStageFailure(*running_, rec, deadlineExceeded(), crashValue.has_value());
    } else {
      for (const ExtractorRow& row : extractorTable()) {
        if (*running_ != row.label) continue;
        row.crashed(rec, crashValue ? base::Error(base::format(row.crashFormat, *crashValue))
                                    : deadlineExceeded());
      }
    }
  }
  return rec;
}

}  // namespace pdf::worker
