// Helpers every test folder may use: scratch folders, files and their
// modification times, environment variables, and the captured process log.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"

namespace testsupport {

// A scratch folder under the temporary folder, removed with everything in it
// at the end. path() is empty when it could not be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "pelagrin-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    const char* made = ::mkdtemp(tmpl.data());
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the file's content with `text`.
inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Sets the file's modification time to `seconds` after the epoch; false
// when that fails.
inline bool setModTime(const std::string& path, long long seconds) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(seconds);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

// Sets (or, with nullptr, unsets) one environment variable for the life of
// the object, then puts back what was there.
class EnvVar {
 public:
  EnvVar(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value != nullptr) {
      ::setenv(name_.c_str(), value, 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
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
  LogCapture() : sink_(std::make_shared<base::log::CaptureSink>()) { base::log::setSinks({sink_}); }
  ~LogCapture() { base::log::setSinks({base::log::stderrSink()}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::string& l : sink_->lines())
      out.push_back(hasLogStamp(l) ? l.substr(kLogStampSize) : l);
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
  std::shared_ptr<base::log::CaptureSink> sink_;
};

}  // namespace testsupport
