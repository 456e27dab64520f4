// AI assistants', developer tools' and cloud tools' credential files
// (AI-TOKEN), read by a process that the store's own program did not sign.
// A standalone store's read is reported by itself; every read counts
// towards a sweep.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace monitor {

struct RuleContext;

// A row of file_create_rules.cpp.
bool routeAIStore(RuleContext& ctx, const std::string& file, std::string_view lower, uint32_t pid);

}  // namespace monitor
