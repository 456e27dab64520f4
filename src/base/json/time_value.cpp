#include "base/json/time_value.h"

#include <string>

#include "base/json/write.h"

namespace base::json {

Result<Time> decodeTime(const Value& v) {
  if (v.isNull()) return Time();
  // The text as it stood in the document, quotes included (for the texts
  // that hold no escapes, which every time text is).
  if (v.isString()) {
    std::string raw;
    raw.reserve(v.text().size() + 2);
    raw.push_back('"');
    raw.append(v.text());
    raw.push_back('"');
    return parseJSONTime(raw);
  }
  return parseJSONTime(write(v));
}

}  // namespace base::json
