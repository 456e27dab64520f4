// Where a sanitizer's report from a child process goes. A child whose
// sandbox opens no file for writing (the PDF worker) cannot write one to a
// log_path file; sent to its standard error, it reaches the log of whoever
// relays that.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

// The variables the sanitizers read their options from.
inline constexpr const char* kSanitizerOptionVars[] = {"ASAN_OPTIONS", "TSAN_OPTIONS",
                                                       "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// `options` with the report sent to standard error (a later flag wins).
// Empty stays empty: a report goes to standard error by default.
inline std::string reportsOnStandardError(std::string options) {
  if (!options.empty()) options += ":log_path=stderr";
  return options;
}

// For the children this process starts from now on: a sanitizer read this
// process's own options when it started, so its reports go where they
// went.
inline void childReportsOnStandardError() {
  for (const char* name : kSanitizerOptionVars) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    ::setenv(name, reportsOnStandardError(value).c_str(), 1);
  }
}

}  // namespace testsupport
