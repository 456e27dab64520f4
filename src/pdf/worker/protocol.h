// What the agent and a PDF worker say to each other over their socket: one
// frame at a time, a 4-byte length (little-endian, the type byte included),
// the type byte and the fields. A field is a fixed 8-byte integer or a text
// with an 8-byte length before it. The document itself travels as a memory
// file whose descriptor rides with the job frame.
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
  Log = 10,        // one log line's message, without its date and time
  UnitStart = 11,  // a guarded unit starts: its key and its crash format
  UnitEnd = 12,    // it ends: its key
  Verdict = 13,    // the document's verdict; the job is done
  Ready = 14,      // started, sandboxed, waiting for its first document
  // Written by the worker's fatal-signal handler on its crash pipe.
  Crash = 20,  // the signal and the key of the crashing thread's unit ("" for none)
  Stack = 21,  // the crashing thread's stack
};

// No frame is larger (the biggest are log lines with a stack).
inline constexpr uint32_t kMaxFrameBytes = 16u << 20;

// A unit that crashed in an earlier run of the same document.
struct CrashedUnit {
  std::string key;
  std::string value;  // the crash value, e.g. "signal SIGSEGV: segmentation violation"
};

// One document for the worker.
struct JobRequest {
  int64_t remainingNanos = 0;  // of the document's deadline
  std::string sourceURL;
  std::string sourceFilename;
  bool jsScoringEnabled = true;
  std::vector<CrashedUnit> crashed;
  // The policy as JSON, when the worker's copy is older; none: keep it.
  std::optional<std::string> policyJSON;
  // The reference-data folder of the agent's handle; empty: none.
  std::string refdataDir;
};

// Builds one frame.
class FrameWriter {
 public:
  explicit FrameWriter(FrameType type);
  FrameWriter& integer(int64_t v);
  FrameWriter& text(std::string_view s);
  // The whole frame, length first.
  std::string finish();

 private:
  std::string buf_;
};

// Reads the fields of one frame's payload (after the type byte).
class FrameReader {
 public:
  explicit FrameReader(std::string_view payload) : rest_(payload) {}
  bool integer(int64_t& v);
  bool text(std::string& s);
  bool done() const { return rest_.empty(); }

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

// Sends everything with MSG_NOSIGNAL, and `fd` (when not -1) as ancillary
// data with the first byte. False when the peer is gone.
bool sendAll(int sock, std::string_view data, int fd = -1);

}  // namespace pdf::worker
