/*
 * Formats a time for HTTP headers through base::formatHTTPDate.
 */
#include "net/http/http_date.h"

namespace net {

std::string httpDate(base::Time t) { return base::formatHTTPDate(t); }

}  // namespace net
