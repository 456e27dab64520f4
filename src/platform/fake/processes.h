// Processes for tests: a table of fake processes by id, each with its image,
// package family and command line, and a switch for each failure the
// callers handle. Every call is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/processes.h"

namespace platform::fake {

struct FakeProcess {
  std::string image;          // the full image path
  bool imageFails = false;    // the process opens, its image name cannot be read
  std::string packageFamily;  // empty: the process has no package
  std::string commandLine;
  std::optional<base::Error> commandLineError;  // the command line cannot be read
};

class FakeProcesses : public Processes {
 public:
  // Adds or replaces a process; an id without one cannot be opened.
  void add(uint32_t pid, FakeProcess p);
  void remove(uint32_t pid);

  ProcessImage imagePath(uint32_t pid) override;
  std::optional<std::string> packageFamily(uint32_t pid) override;
  // An id without a process: "open: The parameter is incorrect.".
  base::Result<std::string> commandLine(uint32_t pid) override;

  // "image PID", "package PID", "commandLine PID".
  std::vector<std::string> calls() const;
  void clearCalls();

 private:
  // Records `call` and returns the process of `pid` (a copy), if any.
  std::optional<FakeProcess> answer(const char* call, uint32_t pid);

  mutable std::mutex mu_;
  std::map<uint32_t, FakeProcess> table_;
  std::vector<std::string> calls_;
};

}  // namespace platform::fake
