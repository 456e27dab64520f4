/*
 * Reads the byte streams of one worker run. socketBytes buffers socket bytes and descriptors, and
 * takeSocketFrames drains each whole frame: log text, unit starts and ends kept as a stack of open
 * units, stage starts and ends handed to the kept record, the leftover flag, and the verdict,
 * which stops the draining. crashBytes reads the crash pipe on its own for the signal, unit key
 * and stack, and sets when the report is due. After the worker ends, died() joins its exit status
 * with all of these.
 */
#include "pdf/worker/run_watch.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "pdf/worker/limits.h"
#include "pdf/worker/protocol.h"
#include "pdf/worker/signal_text.h"

namespace pdf::worker {

void logWorkerText(std::string_view text) {
  // For "a\nb\n" this prints "a", then "b", then stops, since nothing follows the last feed.
  // "a\nb" prints "b" through the npos branch, and an empty text prints one empty line.
  for (;;) {
    const size_t end = text.find('\n');
    base::log::print(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
    if (text.empty()) return;  // the last line's own end
  }
}

RunWatch::RunWatch(const CrashLines& lines, KeptRecord& kept, std::optional<std::string> skipUntil,
                   int64_t hardMono)
    : lines_(lines), kept_(kept), skipUntil_(std::move(skipUntil)), hardMono_(hardMono) {}

bool RunWatch::believe(std::string_view key) {
  if (lines_.ofKey(key) != nullptr) return true;
  // The refusal latches: nothing resets unitsRefused_, so every later unit query yields none.
  unitsRefused_ = true;
  return false;
}

RunWatch::Said RunWatch::socketBytes(std::string_view bytes, std::vector<base::UniqueFd>& fds,
                                     int64_t nowMono) {
  socketPending_.append(bytes);
  heardFrom_ = true;
  // Descriptors queue in arrival order and are owned here from now on; the caller's vector is
  // emptied.
  for (base::UniqueFd& fd : fds) socketFds_.push_back(std::move(fd));
  fds.clear();
  // A worker sends one file with a frame and the agent takes it with that
  // frame: more waiting is not our protocol.
  if (socketFds_.size() > kMaxPendingFiles) return Said::Broken;
  return takeSocketFrames(nowMono);
}

RunWatch::Said RunWatch::takeSocketFrames(int64_t nowMono) {
  for (;;) {
    // An empty outer result means bytes outside the framing and ends the run as Broken. An empty
    // inner one means the frame is still incomplete.
    auto f = takeFrame(socketPending_);
    if (!f) return Said::Broken;
    if (!*f) return Said::More;
    FrameReader r((*f)->payload);
    std::string text;
    switch ((*f)->type) {
      case FrameType::Log:
        // A crash line the worker logged keeps its stack lines, each a
        // line of its own.
        if (r.text(text) && !skipUntil_) logWorkerText(text);
        break;
      case FrameType::UnitStart:
        if (r.text(text)) {
          if (!believe(text)) return Said::Broken;
          // Logging resumes only from the start of the unit that crashed before.
          if (skipUntil_ && text == *skipUntil_) skipUntil_.reset();
          openUnits_.push_back(std::move(text));
        }
        break;
      case FrameType::UnitEnd:
        if (r.text(text)) {
          if (!believe(text)) return Said::Broken;
          auto it = std::find(openUnits_.rbegin(), openUnits_.rend(), text);
          // The latest open unit with that key is removed: for open [a, b, a], an end of a leaves
          // [a, b]. An end with no open match is ignored.
          if (it != openUnits_.rend()) openUnits_.erase(std::next(it).base());
        }
        break;
      case FrameType::StageStart:
        if (r.text(text)) kept_.stageStarted(std::move(text));
        break;
      case FrameType::StageEnd: {
        int64_t whole = 0, hasFile = 0;
        std::string failure;
        if (!r.text(text) || !r.integer(whole) || !r.integer(hasFile) || !r.text(failure)) {
          return Said::Broken;
        }
        base::UniqueFd file;
        // Descriptors pair with StageEnd frames first in, first out. A hasFile value other than 1
        // takes none.
        if (hasFile == 1) {
          // Its file came with its first byte, if not earlier.
          if (socketFds_.empty()) return Said::Broken;
          file = std::move(socketFds_.front());
          socketFds_.pop_front();
        }
        kept_.stageEnded(text, whole == 1, std::move(file), failure);
        // Only the first end of extraction is recorded; from then on it can push hardEnd() later.
        if (kept_.extractionEnded() && !extractionEndedMono_) extractionEndedMono_ = nowMono;
        break;
      }
      case FrameType::Leftover:
        leftover_ = true;
        break;
      case FrameType::Verdict: {
        auto v = decodeVerdict((*f)->payload);
        if (!v) return Said::Broken;
        verdict_ = std::move(*v);
        return Said::Verdict;
      }
      // Frame types not handled here are skipped.
      default:
        break;
    }
  }
}

void RunWatch::crashBytes(std::string_view bytes, int64_t nowMono) {
  crashPending_.append(bytes);
  for (;;) {
    auto f = takeFrame(crashPending_);
    // Unlike the socket, a malformed or incomplete crash frame only ends this pass, with no error.
    if (!f || !*f) return;
    FrameReader r((*f)->payload);
    if ((*f)->type == FrameType::Crash) {
      int64_t sig = 0;
      std::string key;
      if (r.integer(sig) && r.text(key)) {
        crashSignal_ = static_cast<int>(sig);
        // An unknown key is dropped and also refuses units for the rest of the run.
        if (!key.empty() && believe(key)) crashUnit_ = std::move(key);
      }
      // The wait for the report never passes hardEnd(): if now is 10 s, the wait 2 s and hardEnd
      // 11 s, it is due at 11 s.
      crashReportDue_ = std::min(nowMono + kCrashReportNanos, hardEnd());
    } else if ((*f)->type == FrameType::Stack) {
      std::string st;
      if (r.text(st)) crashStack_ = std::move(st);
    }
  }
}

int64_t RunWatch::hardEnd() const {
  if (!extractionEndedMono_) return hardMono_;
  // With hardMono_ 30, extraction ended at 25 and a bound of 10, the end is 35. Had extraction
  // ended at 15, 30 would stay.
  return std::max(hardMono_, *extractionEndedMono_ + kSignalsHangBound.count());
}

std::optional<std::string> RunWatch::runningUnit() const {
  if (unitsRefused_ || openUnits_.empty()) return std::nullopt;
  return openUnits_.back();
}

RunOutcome RunWatch::died(const platform::ExitStatus& status, bool killed) const {
  RunOutcome out;
  // The memory-cap exit code returns at once with only the end set.
  if (status.exited() && status.code == kExitMemoryCap) {
    out.end = RunEnd::MemoryCap;
    return out;
  }
  out.end = RunEnd::Died;
  // The handler's signal comes first, then a death by signal, then the agent's own kill, then the
  // exit code.
  if (crashSignal_) {
    out.crashValue = signalCrashValue(*crashSignal_);
  } else if (!status.exited()) {
    out.crashValue = signalCrashValue(status.signal);
  } else if (killed) {
    out.crashValue = "PDF worker protocol error";
  } else {
    out.crashValue = base::format("PDF worker exit status %d", status.code);
  }
  // The crashing thread's own unit (or none) when the handler said which.
  if (!unitsRefused_) out.unitKey = crashSignal_ ? crashUnit_ : runningUnit();
  out.stack = crashStack_.value_or("");
  // This holds only if the worker said nothing, the agent did not kill it, no crash was reported,
  // and the status shows it was killed.
  out.lostBeforeJob = !heardFrom_ && !killed && !crashSignal_ && status.killed();
  return out;
}

}  // namespace pdf::worker
