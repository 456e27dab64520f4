// The rules that judge a process start, as a table of rows in their fixed
// order: a name, the starts the rule needs (by image file name) and the rule.
// A new rule is a file of its own with its function plus one row in
// process_start_rules.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace monitor {

class infoStealerMonitor;

// What a rule gets of one process start.
struct ProcessStart {
  std::string imageName;        // "ImageName" as read (a kernel path)
  std::string processIdText;    // "ProcessID" as read
  std::string parentIdText;     // "ParentProcessID" as read
  std::optional<uint32_t> pid;  // "ProcessID" parsed, when it parses
  std::string imageFileLower;   // the image's file name, lower-cased
};

struct ProcessStartRule {
  std::string_view name;
  bool (*needs)(std::string_view imageFileLower);
  void (*judge)(infoStealerMonitor& mon, const ProcessStart& start);
};

std::span<const ProcessStartRule> processStartRules();

}  // namespace monitor
