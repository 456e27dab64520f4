// The messenger's credential store (MESSENGER): Telegram Desktop's tdata
// files, read by a process that is not the messenger.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace monitor {

struct RuleContext;

// A row of file_create_rules.cpp.
bool routeMessengerStore(RuleContext& ctx, const std::string& file, std::string_view lower,
                         uint32_t pid);

}  // namespace monitor
