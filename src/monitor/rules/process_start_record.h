// What a process-start rule gets of one start (process_start_rules.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace monitor {

struct ProcessStart {
  std::string imageName;        // "ImageName" as read (a kernel path)
  std::string processIdText;    // "ProcessID" as read
  std::string parentIdText;     // "ParentProcessID" as read
  std::optional<uint32_t> pid;  // "ProcessID" parsed, when it parses
  std::string imageFileLower;   // the image's file name, lower-cased
};

}  // namespace monitor
