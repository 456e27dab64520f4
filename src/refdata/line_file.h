// Reading one reference-data file: opened, its modification time taken from
// the open file, then read line by line with a bound on the line length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"

namespace refdata {

// A line of this many bytes or more (its line feed not counted) fails the
// whole read.
inline constexpr size_t kMaxLineBytes = 65536;

// The error of an over-long line.
inline constexpr std::string_view kLineTooLong = "bufio.Scanner: token too long";

// Opens `path` and returns the modification time of the opened file after
// handing every line to `onLine` with its number (from 1, blank lines
// counted), without its line feed and without a carriage return right
// before it. Errors: "open PATH: CAUSE" (kNotFound for a missing file),
// "stat PATH: CAUSE", "read PATH: CAUSE", or kLineTooLong.
base::Result<base::Time> readLineFile(const std::string& path,
                                      const std::function<void(int64_t, std::string_view)>& onLine);

}  // namespace refdata
