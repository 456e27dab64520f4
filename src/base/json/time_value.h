// A time inside a JSON document, read as Go's time.Time reads itself.
#pragma once

#include "base/json/value.h"
#include "base/result.h"
#include "base/time.h"

namespace base::json {

// Go's Time.UnmarshalJSON over `v`: null (a missing member too) is the zero
// time, a text is an RFC 3339 time; any other value, or a text that does not
// parse, is Go's error naming the value with its quotes.
Result<Time> decodeTime(const Value& v);

}  // namespace base::json
