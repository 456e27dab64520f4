// Other applications' credential stores (FAMILY-1B): files that an
// application keeps in the layout of a browser profile, read by a process
// that is not the application.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace monitor {

struct RuleContext;

// A row of file_create_rules.cpp.
bool routeAppStore(RuleContext& ctx, const std::string& file, std::string_view lower, uint32_t pid);

}  // namespace monitor
