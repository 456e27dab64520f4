// What the agent keeps of one document while workers analyse it: the
// result of every stage that ended, as the worker delivered it, across the
// runs of the document (a run after a crash adds to what the first one
// gave), and the stage that was running when the last run ended.
//
// When a worker does not give its verdict (it was ended at the deadline
// plus its grace, or died with no time left for another run), the agent
// scores the record of the stages that ended, as a result that came after
// the deadline is scored. The stage that was running gets its error; the
// later ones stay empty.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/parsed.h"
#include "pdf/worker/limits.h"

namespace pdf::worker {

class KeptRecord {
 public:
  explicit KeptRecord(size_t maxBytes = kMaxKeptResultBytes) : maxBytes_(maxBytes) {}

  // A run of the document begins in a fresh worker.
  void runBegins();
  // The frames of a run, as they come.
  void stageStarted(std::string label);
  void stageData(std::string_view piece);
  void stageEnded(const std::string& label, bool whole);

  // The stage that was running when the last run ended; none between stages.
  const std::optional<std::string>& running() const { return running_; }
  // The OCR stage began (the worker logged the OCR gate line).
  bool reachedOCRStage() const { return reachedOCR_; }

  // The whole results by stage label, for a run after a crash; none when
  // there are none.
  std::optional<std::string> replayFile() const;

  // The record of the stages that ended, in their order. The stage that was
  // running when the last run ended gets its failure: with a crash value,
  // the crash error of its row ("pdf_ocr_error" for the OCR stage); without
  // one (the worker was ended at the deadline), the deadline's error
  // ("pdf_ocr_timeout").
  ParsedPDF record(const std::optional<std::string>& crashValue) const;

 private:
  struct Stage {
    std::string label;
    std::string result;
    bool whole = false;
  };
  size_t maxBytes_;
  size_t keptBytes_ = 0;
  std::vector<Stage> stages_;  // in the order they first ended
  std::optional<std::string> running_;
  std::string pending_;  // the result of the running stage so far
  bool pendingDropped_ = false;
  bool reachedOCR_ = false;
};

}  // namespace pdf::worker
