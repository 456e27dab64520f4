// Browser credential stores (FAMILY-1A): a browser profile's files or a
// WinINet cookie folder, read by a process that is no browser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace monitor {

struct RuleContext;

// A row of file_create_rules.cpp.
bool routeBrowserStore(RuleContext& ctx, const std::string& file, std::string_view lower,
                       uint32_t pid);

}  // namespace monitor
