#include "base/log.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "base/errno_text.h"
#include "base/files.h"
#include "base/unique_fd.h"

namespace base::log {

namespace {

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a failing log
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Writes to a descriptor it may own (a log file) or borrow (standard error).
class FdSink final : public Sink {
 public:
  explicit FdSink(int borrowed) : fd_(borrowed) {}
  explicit FdSink(UniqueFd owned) : fd_(owned.get()), owned_(std::move(owned)) {}
  void write(std::string_view line) override { writeAll(fd_, line); }

 private:
  int fd_;
  UniqueFd owned_;
};

struct State {
  std::mutex mu;
  std::vector<std::shared_ptr<Sink>> sinks{stderrSink()};
  std::atomic<const Clock*> clock{nullptr};
};

State& state() {
  static State* s = new State();  // never destroyed: logging may run during exit
  return *s;
}

void emit(std::string_view line) {
  State& s = state();
  std::lock_guard lock(s.mu);
  for (const auto& sink : s.sinks) sink->write(line);
}

// The stamp depends only on the second (and the zone, read once per
// second), so a thread keeps the stamp of the second it last logged in:
// the many lines of one request cost one local-time conversion.
struct StampCache {
  int64_t second = INT64_MIN;
  std::string text;
};
thread_local StampCache tlsStamp;

void startLine(std::string& line) {
  const Clock* c = state().clock.load(std::memory_order_acquire);
  Time now = (c != nullptr ? *c : systemClock()).now();
  const int64_t second = now.unixSeconds();
  if (second != tlsStamp.second) {
    tlsStamp.text.clear();
    appendLogStamp(tlsStamp.text, now);
    tlsStamp.second = second;
  }
  line.append(tlsStamp.text);
  line.push_back(' ');
}

// A message longer than kMaxLineBytes is cut (its own line end with it), so
// that one large line costs neither memory nor the lines beside it.
void endLine(std::string& line, size_t messageStart) {
  cutLogText(line, messageStart, kMaxLineBytes);
  if (line.size() == messageStart || line.back() != '\n') line.push_back('\n');
}

// The line buffer of this thread, reused from line to line; a nested use
// (a sink that logs) gets a fresh one.
thread_local std::string tlsLine;
thread_local bool tlsBusy = false;

// The lines of this thread's open batch.
constexpr size_t kBatchFlushBytes = 64 * 1024;
thread_local bool tlsBatching = false;
thread_local std::string tlsBatch;

void flushBatch() {
  if (tlsBatch.empty()) return;
  emit(tlsBatch);
  tlsBatch.clear();
  if (tlsBatch.capacity() > 2 * kBatchFlushBytes) std::string().swap(tlsBatch);
}

template <class Fill>
void writeLine(Fill fill) {
  if (tlsBusy) {
    std::string line;
    fill(line);
    emit(line);
    return;
  }
  tlsBusy = true;
  if (tlsBatching) {
    fill(tlsBatch);
    if (tlsBatch.size() >= kBatchFlushBytes) flushBatch();
    tlsBusy = false;
    return;
  }
  tlsLine.clear();
  fill(tlsLine);
  emit(tlsLine);
  if (tlsLine.capacity() > 64 * 1024) std::string().swap(tlsLine);
  tlsBusy = false;
}

}  // namespace

std::shared_ptr<Sink> stderrSink() {
  static const std::shared_ptr<Sink> sink = std::make_shared<FdSink>(2);
  return sink;
}

Result<std::shared_ptr<Sink>> openFileSink(const std::string& path) {
  auto fd = openForAppendOwnerOnly(path);
  if (!fd) return fd.error();
  return std::shared_ptr<Sink>(std::make_shared<FdSink>(std::move(*fd)));
}

void setSinks(std::vector<std::shared_ptr<Sink>> sinks) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.sinks = std::move(sinks);
}

void setClock(const Clock* clock) { state().clock.store(clock, std::memory_order_release); }

Batch::Batch() : outermost_(!tlsBatching) { tlsBatching = true; }

Batch::~Batch() {
  if (!outermost_) return;
  tlsBatching = false;
  tlsBusy = true;
  flushBatch();
  tlsBusy = false;
}

void print(std::string_view message) {
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  writeLine([&](std::string& line) {
    startLine(line);
    size_t start = line.size();
    line.append(message);
    escapeLogText(line, start);
    endLine(line, start);
  });
}

void print(TrustedText message) {
  writeLine([&](std::string& line) {
    startLine(line);
    size_t start = line.size();
    line.append(message.text);
    endLine(line, start);
  });
}

void printArgs(std::string_view fmt, const FormatArg* args, size_t count) {
  writeLine([&](std::string& line) {
    startLine(line);
    size_t start = line.size();
    formatLogArgsTo(line, fmt, args, count);
    endLine(line, start);
  });
}

}  // namespace base::log
