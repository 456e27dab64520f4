// The part of Go's http.DetectContentType that the agent's answers meet.
#pragma once

#include <string_view>

namespace net {

// HTML, PDF, binary data, and plain text otherwise, from the first 512
// bytes.
std::string_view detectContentType(std::string_view body);

}  // namespace net
