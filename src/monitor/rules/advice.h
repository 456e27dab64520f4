// What a user is told to do about an exposed credential, by provider.
#pragma once

#include <string_view>

namespace monitor {

// Anthropic's web console and the prefix of its OAuth refresh tokens, named
// in the "claude-code" advice.
inline constexpr std::string_view kAnthropicConsole = "https://console.anthropic.com";
inline constexpr std::string_view kAnthropicRefreshTokenPrefix = "sk-ant-ort01-";

// The advice for `provider`; the default advice for one without an entry.
std::string_view aiRemediations(std::string_view provider);

}  // namespace monitor
