// The date form of HTTP headers (Go's http.TimeFormat).
#pragma once

#include <string>

#include "base/time.h"

namespace net {

// "Mon, 02 Jan 2006 15:04:05 GMT", in UTC.
std::string httpDate(base::Time t);

}  // namespace net
