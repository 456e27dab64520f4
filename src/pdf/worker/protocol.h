// What the agent and a PDF worker say to each other over their socket: one
// frame at a time, a 4-byte length (little-endian, the type byte included),
// the type byte and the fields. A field is a fixed 8-byte integer or a text
// with an 8-byte length before it. The document itself travels as a sealed
// memory file whose descriptor rides with the job frame, and so do the
// agent's reference data and the stage results of an earlier run when the
// job carries them.
//
// While a document runs, the worker reports each stage of the parse
// pipeline as it starts and as it ends; the fields of the record the stage
// filled ride with its StageEnd frame as a sealed memory file, so that the
// agent keeps what ended even when the worker is ended or dies before its
// verdict, and a large result moves at the speed of memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/verdict.h"

namespace pdf::worker {

enum class FrameType : uint8_t {
  // Agent to worker.
  Job = 1,
  // Worker to agent.
  Log = 10,         // one log line's message, without its date and time
  UnitStart = 11,   // a guarded unit starts: its key
  UnitEnd = 12,     // it ends: its key
  Verdict = 13,     // the document's verdict; the job is done
  Ready = 14,       // started, sandboxed, waiting for its first document
  StageStart = 15,  // a stage of the parse pipeline starts: its label
  // It ended: its label, 1 when its result is whole (else 0), 1 when its
  // result rides along as a sealed memory file (else 0: an empty result),
  // and the error that kept its result from being encoded ("" for none).
  StageEnd = 17,
  // Sent before the verdict when work of the document still runs in the
  // worker (an abandoned OCR run that did not stop in time): it is not to
  // be handed another document.
  Leftover = 19,
  // Written by the worker's fatal-signal handler on its crash pipe.
  Crash = 20,  // the signal and the key of the crashing thread's unit ("" for none)
  Stack = 21,  // the crashing thread's stack
};

// No frame is larger (the biggest are log lines with a stack).
inline constexpr uint32_t kMaxFrameBytes = 16u << 20;

// A guarded unit's key within one document: its id, "#" and its count
// among the units of that id the document has started ("text#1"). Units
// are named by key in the UnitStart, UnitEnd and Crash frames and in a
// job's crashed units.
std::string unitKey(std::string_view unitId, int64_t count);
// The id of `key`; none unless it is a non-empty id without "#", "#" and a
// count from 1 on without leading zeros.
std::optional<std::string_view> unitIdOfKey(std::string_view key);

// A unit that crashed in an earlier run of the same document.
struct CrashedUnit {
  std::string key;
  std::string value;  // the crash value, e.g. "signal SIGSEGV: segmentation violation"
};

// One document for the worker. The descriptors that ride with its frame,
// in this order: the document; the reference data when `refdataFile`; the
// earlier run's stage results when `replayFile`.
struct JobRequest {
  int64_t remainingNanos = 0;  // of the document's deadline
  std::string sourceURL;
  std::string sourceFilename;
  bool jsScoringEnabled = true;
  std::vector<CrashedUnit> crashed;
  // The policy as JSON, when the worker's copy is older; none: keep it.
  std::optional<std::string> policyJSON;
  // The version of the agent's reference-data snapshot (0: the agent has
  // none); its sealed copy rides along when the worker holds another one.
  int64_t refdataVersion = 0;
  bool refdataFile = false;
  // The results of the stages that earlier runs of the document delivered
  // ride along, so that they are not run again.
  bool replayFile = false;
  // The threads the document's text may be read on: the cores shared out
  // among the documents under way (from 1 to 4).
  int64_t textThreads = 1;
};

// Builds a run of fields without a frame around it (the contents of the
// files that ride with a job).
class FieldWriter {
 public:
  FieldWriter& integer(int64_t v);
  FieldWriter& text(std::string_view s);
  const std::string& bytes() const { return buf_; }
  std::string take() { return std::move(buf_); }

 private:
  std::string buf_;
};

// Builds one frame.
class FrameWriter {
 public:
  explicit FrameWriter(FrameType type) : type_(type) {}
  FrameWriter& integer(int64_t v) {
    fields_.integer(v);
    return *this;
  }
  FrameWriter& text(std::string_view s) {
    fields_.text(s);
    return *this;
  }
  // The whole frame, length first.
  std::string finish();

 private:
  FrameType type_;
  FieldWriter fields_;
};

// Reads the fields of one frame's payload (after the type byte).
class FrameReader {
 public:
  explicit FrameReader(std::string_view payload) : rest_(payload) {}
  bool integer(int64_t& v);
  bool text(std::string& s);
  bool done() const { return rest_.empty(); }
  size_t remaining() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

// One whole frame taken off the front of `buf`; none while it is incomplete.
// An error for a frame over the limit or without a type.
struct Frame {
  FrameType type;
  std::string payload;
};
base::Result<std::optional<Frame>> takeFrame(std::string& buf);

std::string encodeJob(const JobRequest& job);
base::Result<JobRequest> decodeJob(std::string_view payload);

std::string encodeVerdict(const records::scoreResp& v);
base::Result<records::scoreResp> decodeVerdict(std::string_view payload);

}  // namespace pdf::worker
