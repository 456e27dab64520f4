// The rules that judge a created file, as a table of rows in their fixed
// order: the first row that takes the file ends the routing. A new store
// family is a file of its own with its route and its suppressions
// (store_access.h) plus one row in file_create_rules.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace monitor {

struct RuleContext;

struct FileCreateRule {
  std::string_view name;
  // Takes the file (true) when it belongs to the rule's stores; `lower` is
  // the file name lower-cased.
  bool (*route)(RuleContext& ctx, const std::string& file, std::string_view lower, uint32_t pid);
};

std::span<const FileCreateRule> fileCreateRules();

// The routing of a created file (file name as in the event, a kernel path
// that may begin with a device prefix) through `rules`.
void classifyFileCreate(RuleContext& ctx, std::span<const FileCreateRule> rules,
                        const std::string& fileName, uint32_t pid);

}  // namespace monitor
