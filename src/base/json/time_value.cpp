#include "base/json/time_value.h"

#include <string>

#include "base/json/write.h"

namespace base::json {

Result<Time> decodeTime(const Value& v) {
  if (v.isNull()) return Time();
  // The text as it stood in the document, quotes included (for the texts
  // that hold no escapes, which every time text is).
  if (v.isString()) return parseJSONTime("\"" + std::string(v.text()) + "\"");
  return parseJSONTime(write(v));
}

}  // namespace base::json
