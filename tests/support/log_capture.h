// The process log captured for tests: a sink that keeps every line, and a
// guard that puts it in place of the sinks for its life.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace testsupport {

// Keeps every line written to it.
class CaptureSink : public base::log::Sink {
 public:
  void write(std::string_view line) override {
    std::lock_guard lock(mu_);
    text_.append(line);
  }
  // Each line without its line end.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text_.size()) {
      size_t nl = text_.find('\n', start);
      if (nl == std::string::npos) {
        out.push_back(text_.substr(start));
        break;
      }
      out.push_back(text_.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    text_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

// The length of the date and time that begin each log line.
inline constexpr size_t kLogStampSize = 20;

// Whether `line` begins with a log line's "YYYY/MM/DD HH:MM:SS ".
inline bool hasLogStamp(std::string_view line) {
  constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd ";
  static_assert(shape.size() == kLogStampSize);
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? (line[i] < '0' || line[i] > '9') : line[i] != shape[i]) return false;
  }
  return true;
}

// Captures the process log for the life of the object; lines come back
// without their date and time.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<CaptureSink>()) { base::log::setSinks({sink_}); }
  ~LogCapture() { base::log::setSinks({base::log::stderrSink()}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::string& l : sink_->lines()) out.push_back(hasLogStamp(l) ? l.substr(kLogStampSize) : l);
    return out;
  }
  // The whole text without the date and time of each line.
  std::string text() const {
    std::string out;
    for (const std::string& l : lines()) out += l + "\n";
    return out;
  }
  std::vector<std::string> linesWith(const std::string& part) const {
    std::vector<std::string> out;
    for (const std::string& l : lines()) {
      if (l.find(part) != std::string::npos) out.push_back(l);
    }
    return out;
  }
  // Whether one line (without its date and time) is exactly `line`.
  bool has(const std::string& line) const {
    for (const std::string& l : lines()) {
      if (l == line) return true;
    }
    return false;
  }
  void clear() { sink_->clear(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
};

}  // namespace testsupport
