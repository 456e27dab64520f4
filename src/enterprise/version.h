// The agent's reported version: what "/health" answers and what the
// agent's own events carry.
#pragma once

#include <string_view>

namespace enterprise {

inline constexpr std::string_view kAgentVersion = "4.9.0";

}  // namespace enterprise
