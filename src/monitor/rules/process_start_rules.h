// The rules that judge a process start, as a table of rows in their fixed
// order: a name, the starts the rule needs (by image file name) and the rule.
// A new rule is a file of its own with its function plus one row in
// process_start_rules.cpp.
#pragma once

#include <span>
#include <string_view>

#include "monitor/rules/process_start_record.h"

namespace monitor {

struct RuleContext;

struct ProcessStartRule {
  std::string_view name;
  bool (*needs)(std::string_view imageFileLower);
  void (*judge)(RuleContext& ctx, const ProcessStart& start);
};

std::span<const ProcessStartRule> processStartRules();

}  // namespace monitor
