#include "pdf/worker/kept_record.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "pdf/parse/deadline.h"
#include "pdf/parse/pipeline.h"
#include "pdf/worker/record_codec.h"

namespace pdf::worker {

void KeptRecord::runBegins() {
  running_.reset();
  pending_.clear();
  pendingDropped_ = false;
}

void KeptRecord::stageStarted(std::string label) {
  if (label == kOCRStage) reachedOCR_ = true;
  running_ = std::move(label);
  pending_.clear();
  pendingDropped_ = false;
}

void KeptRecord::stageData(std::string_view piece) {
  if (pendingDropped_) return;
  if (keptBytes_ + pending_.size() + piece.size() > maxBytes_) {
    // Past what the agent keeps: this stage's result is not kept.
    pendingDropped_ = true;
    pending_.clear();
    pending_.shrink_to_fit();
    return;
  }
  pending_.append(piece);
}

void KeptRecord::stageEnded(const std::string& label, bool whole) {
  running_.reset();
  if (pendingDropped_) {
    pendingDropped_ = false;
    return;
  }
  auto it = std::find_if(stages_.begin(), stages_.end(),
                         [&](const Stage& s) { return s.label == label; });
  if (it == stages_.end()) {
    stages_.push_back({label, std::move(pending_), whole});
    keptBytes_ += stages_.back().result.size();
  } else {
    keptBytes_ = keptBytes_ - it->result.size() + pending_.size();
    it->result = std::move(pending_);
    it->whole = whole;
  }
  pending_.clear();
}

std::optional<std::string> KeptRecord::replayFile() const {
  std::map<std::string, std::string> whole;
  for (const Stage& s : stages_) {
    if (s.whole) whole[s.label] = s.result;
  }
  if (whole.empty()) return std::nullopt;
  return encodeStageResults(whole);
}

ParsedPDF KeptRecord::record(const std::optional<std::string>& crashValue) const {
  ParsedPDF rec;
  for (const Stage& s : stages_) {
    // A result that does not decode is passed over: the worker that sent it
    // is not to be trusted further than its fields.
    ParsedPDF next = rec;
    if (applyChanges(s.result, next)) rec = std::move(next);
  }
  if (running_) {
    if (*running_ == kOCRStage) {
      rec.OCRInfoTag = crashValue ? "pdf_ocr_error" : "pdf_ocr_timeout";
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
