// What the agent makes of one run of a document in a worker: it reads the
// frames of the worker's socket (log lines, guarded units, stage results,
// the verdict) and of its crash pipe (the crash and its stack) as they
// come, and once the worker has ended, tells from its exit status and what
// it said how the run crashed and which unit it is charged to.
//
// A unit is believed only by a key whose id the agent's crash lines hold:
// a unit frame with another key breaks the protocol, and after any such
// key nothing the worker said of its units is believed, so its crash is
// charged to no unit (the top-level panic).
//
// It only interprets bytes; the pool reads them from the worker and
// decides when to end it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "pdf/worker/crash_lines.h"
#include "pdf/worker/kept_record.h"
#include "platform/child_process.h"
#include "records/verdict.h"

namespace pdf::worker {

// Logs text that came from a worker (a relayed log line, a crash line with
// the stack the worker wrote): nothing of it is trusted. Each of its lines
// (split at line feeds) becomes a log line of its own, with the log's own
// date and time before it, and escaped, so that no byte of the worker ends
// a line or starts a forged one.
void logWorkerText(std::string_view text);

// How one run of a document in a worker ended.
enum class RunEnd { Verdict, Timeout, SignalsHung, MemoryCap, Stopped, Died };

struct RunOutcome {
  RunEnd end = RunEnd::Died;
  records::scoreResp verdict;
  // With the verdict: work of the document still runs in the worker.
  bool leftover = false;
  // After RunEnd::Died: the crash value, the unit it happened in (none:
  // outside every unit, or not believed) and the stack the handler wrote. After
  // RunEnd::MemoryCap: the unit that ran when the worker passed its bound.
  std::string crashValue;
  std::optional<std::string> unitKey;
  std::string stack;
  // The worker was killed from outside before it said a word of this job
  // (an idle worker ended while it was handed the document): nothing of the
  // document ran, so it goes to a fresh worker once, uncharged.
  bool lostBeforeJob = false;
};

// How long the agent waits for a crashing worker's handler to write its
// stack before it ends the worker.
inline constexpr int64_t kCrashReportNanos = 2'000'000'000;

// The most files a worker may have sent ahead of the frames they go with.
inline constexpr size_t kMaxPendingFiles = 4;

class RunWatch {
 public:
  // `skipUntil`: in a run after a crash, the key of the unit that crashed;
  // the log lines before its start repeat those of the earlier run and are
  // not logged again. `hardMono`: when the pool ends the worker anyway.
  RunWatch(const CrashLines& lines, KeptRecord& kept, std::optional<std::string> skipUntil,
           int64_t hardMono);

  // What the socket's bytes so far said.
  enum class Said {
    More,     // nothing that ends the run
    Verdict,  // the verdict (verdict() has it)
    Broken,   // something outside the protocol
  };
  // `fds`: the descriptors that came with them, taken.
  Said socketBytes(std::string_view bytes, std::vector<base::UniqueFd>& fds, int64_t nowMono);
  void crashBytes(std::string_view bytes, int64_t nowMono);

  // The worker's handler reported a crash.
  bool crashing() const { return crashSignal_.has_value(); }
  // When the handler's report should have ended; none before a crash.
  const std::optional<int64_t>& crashReportDue() const { return crashReportDue_; }
  // When the worker's extraction ended (it then runs the signals); none
  // while it runs.
  bool extractionEnded() const { return extractionEndedMono_.has_value(); }
  // When the pool ends the worker anyway: the deadline and its grace, or,
  // once the extraction has ended, kSignalsHangBound after its end if that
  // is later.
  int64_t hardEnd() const;
  // The innermost unit the worker runs now; none outside every unit.
  std::optional<std::string> runningUnit() const;
  records::scoreResp takeVerdict() { return std::move(verdict_); }
  // The worker said that work of the document still runs in it.
  bool leftover() const { return leftover_; }

  // The run's outcome after the worker ended with `status`; `killed`: the
  // agent killed it (its crash report was late, or it broke the protocol).
  RunOutcome died(const platform::ExitStatus& status, bool killed) const;

 private:
  Said takeSocketFrames(int64_t nowMono);
  // False (and nothing of the units believed from then on) for a key the
  // crash lines do not know.
  bool believe(std::string_view key);

  const CrashLines& lines_;
  KeptRecord& kept_;
  std::optional<std::string> skipUntil_;  // reset at that unit's start
  int64_t hardMono_;
  std::string socketPending_;             // bytes not yet a whole frame
  std::deque<base::UniqueFd> socketFds_;  // files not yet taken by their frame
  std::optional<int64_t> extractionEndedMono_;
  std::string crashPending_;
  bool heardFrom_ = false;
  std::vector<std::string> openUnits_;  // innermost last
  std::optional<int> crashSignal_;
  std::optional<std::string> crashUnit_;
  std::optional<std::string> crashStack_;
  std::optional<int64_t> crashReportDue_;
  bool unitsRefused_ = false;
  bool leftover_ = false;
  records::scoreResp verdict_;
};

}  // namespace pdf::worker
