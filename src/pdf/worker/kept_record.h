// What the agent keeps of one document while workers analyse it: the
// result of every stage that ended, as the worker delivered it (a sealed
// memory file per stage, which the agent holds without reading), across
// the runs of the document (a run after a crash adds to what the first one
// gave), and the stage that was running when the last run ended.
//
// Each stage has its own share of what is kept (kStageShares): a result
// past its share, or one the worker could not encode, is kept as that
// stage's error, and the other stages keep their room.
//
// When a worker does not give its verdict (it was ended at the deadline
// plus its grace, or died with no time left for another run), the agent
// scores the record of the stages that ended, as a result that came after
// the deadline is scored. The stage that was running gets its error; the
// later ones stay empty.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "pdf/parsed.h"
#include "pdf/worker/limits.h"

namespace pdf::worker {

// The share of the kept bound of the stage `label`.
size_t keptShareOf(std::string_view label);

class KeptRecord {
 public:
  // `shareOf`: the share of each stage (tests make them small).
  explicit KeptRecord(size_t (*shareOf)(std::string_view) = keptShareOf) : shareOf_(shareOf) {}

  // A run of the document begins in a fresh worker.
  void runBegins();
  // The frames of a run, as they come. `file`: the stage's result (none:
  // it changed nothing); `failure`: why the worker could not hand it over
  // ("" for none).
  void stageStarted(std::string label);
  void stageEnded(const std::string& label, bool whole, base::UniqueFd file,
                  const std::string& failure);

  // The stage that was running when the last run ended; none between stages.
  const std::optional<std::string>& running() const { return running_; }
  // The OCR stage began (the worker logged the OCR gate line).
  bool reachedOCRStage() const { return reachedOCR_; }
  // The last stage of the current run ended: the extraction is over and
  // the worker runs the signals.
  bool extractionEnded() const { return extractionEnded_; }

  // The whole results by stage label, for a run after a crash; none when
  // there are none.
  std::optional<std::string> replayFile() const;

  // The record of the stages that ended, in their order. The stage that was
  // running when the last run ended gets its failure: with a crash value,
  // the crash error of its row ("pdf_ocr_error" for the OCR stage); without
  // one (the worker was ended at the deadline), the deadline's error
  // ("pdf_ocr_timeout"). A stage kept as its error gets that error.
  ParsedPDF record(const std::optional<std::string>& crashValue) const;

 private:
  struct Stage {
    std::string label;
    std::shared_ptr<base::UniqueFd> file;  // none: an empty result
    bool whole = false;
    std::string failure;  // not kept: why
  };
  // The bytes of a kept stage's result; none when they cannot be read.
  static std::optional<std::string> resultOf(const Stage& s);

  size_t (*shareOf_)(std::string_view);
  std::vector<Stage> stages_;  // in the order they first ended
  std::optional<std::string> running_;
  bool reachedOCR_ = false;
  bool extractionEnded_ = false;
};

}  // namespace pdf::worker
