// The process-wide log.
//
// Each line begins with the local "YYYY/MM/DD HH:MM:SS " and then the
// message; a line end is added when the message has none. Every line is
// written whole under one lock to every sink.
//
// One log call is one line: the text a call is given (print's message,
// each argument of printf) is escaped as base/format.h says for log lines,
// so a line end, carriage return or other control byte, DEL, a C1 control,
// a Unicode line separator or invalid UTF-8 from outside cannot start a
// line of its own. Only the format's own text and TrustedText (a crash
// stack, the JSON score line) are written as they are. A message is at
// most kMaxLineBytes long.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/result.h"
#include "base/time.h"

namespace base::log {

// The longest message a line carries (its date and time and its line end
// aside); a longer one is cut and ends with "...(N bytes cut)".
inline constexpr size_t kMaxLineBytes = 64 * 1024;

class Sink {
 public:
  virtual ~Sink() = default;
  // Whole lines (one, or a batch of them), prefix and line end included.
  virtual void write(std::string_view line) = 0;
};

// Standard error.
std::shared_ptr<Sink> stderrSink();

// Appends to the file at `path` (created owner-only when missing).
Result<std::shared_ptr<Sink>> openFileSink(const std::string& path);

// Replaces the sinks (none: lines go nowhere). Default: standard error.
void setSinks(std::vector<std::shared_ptr<Sink>> sinks);
// Replaces the clock the prefix reads; nullptr restores the system clock.
// The clock must outlive its use.
void setClock(const Clock* clock);

// While one lives, the lines this thread logs are kept and then written to
// the sinks together (one lock, one write a sink) when it ends, or sooner
// once they pass 64 KiB: for code that logs many lines in a row, such as
// scoring one page. Each line keeps the time it was logged at. Nested
// batches join the outermost one.
class Batch {
 public:
  Batch();
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

 private:
  bool outermost_;
};

// The message escaped; a line end at its end is the line's own.
void print(std::string_view message);
// The message as it is.
void print(TrustedText message);
// Formats straight into the line buffer (what printf calls), each argument
// escaped.
void printArgs(std::string_view fmt, const FormatArg* args, size_t count);

template <class... Args>
void printf(std::string_view fmt, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg()};
  printArgs(fmt, list, sizeof...(Args));
}

}  // namespace base::log
