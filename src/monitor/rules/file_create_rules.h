// The rules that judge a created file, as a table of rows in their fixed
// order: the first row that takes the file ends the routing. A new store
// family is a file of its own with its route plus one row in
// file_create_rules.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace monitor {

class infoStealerMonitor;

struct FileCreateRule {
  std::string_view name;
  // Takes the file (true) when it belongs to the rule's stores; `lower` is
  // the file name lower-cased.
  bool (*route)(infoStealerMonitor& mon, const std::string& file, std::string_view lower,
                uint32_t pid);
};

std::span<const FileCreateRule> fileCreateRules();

}  // namespace monitor
