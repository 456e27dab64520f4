// The reason phrases of status lines, as Go 1.19's net/http names them.
#pragma once

#include <string>

namespace net {

// Go's http.StatusText, or "" for a code it does not name.
std::string statusText(int code);
// The status line's text: statusText, else "status code N" as Go writes it.
std::string statusLineText(int code);

}  // namespace net
