/*
 * Checks how RunWatch reads a worker's framed socket bytes and crash-pipe bytes, then turns the
 * worker's exit status into a RunOutcome: what ended the run, which unit a crash is charged to,
 * the crash value, and whether the worker was lost before its job. Frames are built with
 * FrameWriter. Only keys that CrashLines recognises are believed. A rerun given the key of the
 * unit that crashed before logs nothing until that unit starts again.
 */
#include "pdf/worker/run_watch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pdf/worker/limits.h"
#include "pdf/worker/protocol.h"
#include "support/log_capture.h"
#include "support/test_support.h"

namespace pdf::worker {
namespace {

// The socket's bytes without descriptors, at time 0.
RunWatch::Said feed(RunWatch& run, std::string_view bytes) {
  // Empty, so the bytes arrive with no descriptors attached.
  std::vector<base::UniqueFd> none;
  return run.socketBytes(bytes, none, 0);
}

// The largest int64_t, given to each RunWatch here as its last argument, so no time in these tests
// reaches it.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Only the "text" label is known, so "images#1" is refused even though it is well formed.
CrashLines textUnitOnly() {
  CrashLines lines;
  lines.add("text", "[pdf_parser] TEXT PANIC: %v\nstack:\n%s");
  return lines;
}

std::string unitStart(const std::string& key) {
  return FrameWriter(FrameType::UnitStart).text(key).finish();
}
std::string unitEnd(const std::string& key) {
  return FrameWriter(FrameType::UnitEnd).text(key).finish();
}
// The signal number comes first, then the key; an empty key, as in the second row, names no unit.
std::string crash(int sig, const std::string& key) {
  return FrameWriter(FrameType::Crash).integer(sig).text(key).finish();
}
std::string stack(const std::string& text) {
  return FrameWriter(FrameType::Stack).text(text).finish();
}
std::string logLine(const std::string& text) {
  return FrameWriter(FrameType::Log).text(text).finish();
}

// ExitStatus is {signal, code}; a zero signal means the process exited with `code`.
platform::ExitStatus bySignal(int sig) { return {sig, 0}; }
platform::ExitStatus exitedWith(int code) { return {0, code}; }

// What a run's frames and its worker's end say: the outcome, and which unit
// the crash is charged to.
TEST(RunWatch, ChargesACrashOnlyToAUnitItKnows) {
  // Each row feeds `socket` and then `crashPipe`, ends the run with `status`, and checks what the
  // watch said and what it concluded. `killed` says whether the caller itself ended the worker.
  struct Row {
    const char* name;
    std::vector<std::string> socket;
    std::vector<std::string> crashPipe;
    platform::ExitStatus status;
    bool killed;
    RunWatch::Said said;  // after the socket's frames
    RunEnd end;
    std::optional<std::string> unit;
    std::string crashValue;
    bool lostBeforeJob;
  } rows[] = {
      {"signal in the unit the handler names",
       {unitStart("text#1")},
       {crash(SIGSEGV, "text#1"), stack("#0 f")},
       bySignal(SIGSEGV),
       false,
       RunWatch::Said::More,
       RunEnd::Died,
       "text#1",
       "signal SIGSEGV: segmentation violation",
       false},
      {"signal on a thread outside every unit",
       {unitStart("text#1")},
       {crash(SIGSEGV, "")},
       bySignal(SIGSEGV),
       false,
       RunWatch::Said::More,
       RunEnd::Died,
       std::nullopt,
       "signal SIGSEGV: segmentation violation",
       false},
      {"exit inside a unit",
       {unitStart("text#1")},
       {},
       exitedWith(3),
       false,
       RunWatch::Said::More,
       RunEnd::Died,
       "text#1",
       "PDF worker exit status 3",
       false},
      {"exit after the unit ended",
       {unitStart("text#1"), unitEnd("text#1")},
       {},
       exitedWith(3),
       false,
       RunWatch::Said::More,
       RunEnd::Died,
       std::nullopt,
       "PDF worker exit status 3",
       false},
      {"allocation refused outside every unit",
       {},
       {},
       exitedWith(kExitMemoryCap),
       false,
       RunWatch::Said::More,
       RunEnd::MemoryCap,
       std::nullopt,
       "",
       false},
      {"killed from outside before a word",
       {},
       {},
       bySignal(SIGKILL),
       false,
       RunWatch::Said::More,
       RunEnd::Died,
       std::nullopt,
       "signal SIGKILL: kill",
       true},
      {"unknown id",
       {unitStart("forged#1")},
       {},
       bySignal(SIGKILL),
       true,
       RunWatch::Said::Broken,
       RunEnd::Died,
       std::nullopt,
       "signal SIGKILL: kill",
       false},
      {"unknown id inside a known unit",
       {unitStart("text#1"), unitStart("forged#1")},
       {},
       bySignal(SIGKILL),
       true,
       RunWatch::Said::Broken,
       RunEnd::Died,
       std::nullopt,
       "signal SIGKILL: kill",
       false},
      {"unknown id ending",
       {unitStart("text#1"), unitEnd("forged#1")},
       {},
       bySignal(SIGKILL),
       true,
       RunWatch::Said::Broken,
       RunEnd::Died,
       std::nullopt,
       "signal SIGKILL: kill",
       false},
      {"unknown id from the handler",
       {unitStart("text#1")},
       {crash(SIGSEGV, "forged#1")},
       bySignal(SIGSEGV),
       false,
       RunWatch::Said::More,
       RunEnd::Died,
       std::nullopt,
       "signal SIGSEGV: segmentation violation",
       false},
      {"format verbs as the id",
       {unitStart("[x] %v %s#1")},
       {},
       exitedWith(0),
       true,
       RunWatch::Said::Broken,
       RunEnd::Died,
       std::nullopt,
       "PDF worker protocol error",
       false},
  };
  const CrashLines lines = textUnitOnly();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    KeptRecord kept;
    RunWatch run(lines, kept, std::nullopt, kNever);
    // Feeding stops at the first answer other than More; after Broken, the remaining frames are
    // not read.
    RunWatch::Said said = RunWatch::Said::More;
    for (const std::string& frame : r.socket) {
      if (said == RunWatch::Said::More) said = feed(run, frame);
    }
    EXPECT_EQ(said, r.said);
    // Crash-pipe bytes are read after the socket's, before the end. In "unknown id from the
    // handler" they leave the result at More but charge no unit.
    for (const std::string& frame : r.crashPipe) run.crashBytes(frame, 0);
    // With SIGKILL that the caller did not send and no frames at all, the run is lost before the
    // job. With a broken socket, the caller's kill and exit 0, the crash value is "PDF worker
    // protocol error".
    RunOutcome out = run.died(r.status, r.killed);
    EXPECT_EQ(out.end, r.end);
    EXPECT_EQ(out.unitKey, r.unit);
    EXPECT_EQ(out.crashValue, r.crashValue);
    EXPECT_EQ(out.lostBeforeJob, r.lostBeforeJob);
  }
}

// A key is "text#" followed by a count from 1 with no leading zero, and nothing more.
TEST(RunWatch, BelievesOnlyWellFormedKeys) {
  const CrashLines lines = textUnitOnly();
  struct Row {
    const char* key;
    bool believed;
  } rows[] = {{"text#1", true},    {"text#12", true},  {"text", false},    {"text#", false},
              {"text#0", false},   {"text#01", false}, {"text#1x", false}, {"#1", false},
              {"text#1#2", false}, {"images#1", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    // ofKey and the watch must agree: any key ofKey refuses makes a UnitStart frame answer Broken.
    EXPECT_EQ(lines.ofKey(r.key) != nullptr, r.believed);
    KeptRecord kept;
    RunWatch run(lines, kept, std::nullopt, kNever);
    EXPECT_EQ(feed(run, unitStart(r.key)),
              r.believed ? RunWatch::Said::More : RunWatch::Said::Broken);
  }
}

// A run after a crash repeats the lines of the earlier run up to the start
// of the unit that crashed; those are not logged twice.
TEST(RunWatch, RerunLogsFromTheStartOfTheUnitThatCrashed) {
  const CrashLines lines = textUnitOnly();
  KeptRecord kept;
  // The key of the unit that crashed in the earlier run; lines before its UnitStart are not logged
  // again.
  RunWatch run(lines, kept, std::string("text#1"), kNever);
  testsupport::LogCapture log;
  std::string bytes = logLine("[test] before") + unitStart("text#1") + logLine("[test] after");
  // In pieces, as a socket may deliver them.
  EXPECT_EQ(feed(run, bytes.substr(0, 7)), RunWatch::Said::More);
  EXPECT_EQ(feed(run, bytes.substr(7)), RunWatch::Said::More);
  // "[test] before" precedes the UnitStart of text#1 and is dropped.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[test] after"});
  EXPECT_EQ(run.runningUnit(), "text#1");
}

}  // namespace
}  // namespace pdf::worker
