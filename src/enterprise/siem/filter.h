// The category filter of the SIEM settings.
#pragma once

#include <string_view>

namespace enterprise {

class Context;

// True when the event goes out: no category list, a body the filter cannot
// read, a kind that one of the categories takes, or "connection_test".
bool shouldForwardEvent(const Context& cx, std::string_view body);

}  // namespace enterprise
