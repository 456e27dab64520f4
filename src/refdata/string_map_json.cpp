/*
 * Parses JSON text into an ordered list of name/text pairs. It accepts an object whose values are
 * strings, or null, which gives no pairs.
 */
#include "refdata/string_map_json.h"

#include "base/format.h"
#include "base/json/read.h"

namespace refdata {

base::Result<std::vector<std::pair<std::string, std::string>>> decodeStringMap(
    std::string_view json) {
  auto v = base::json::parse(json);
  if (!v) return v.error();
  std::vector<std::pair<std::string, std::string>> out;
  if (v->isNull()) return out;
  if (!v->isObject()) {
    return base::errorf("json: cannot unmarshal %s into Go value of type map[string]string",
                        base::json::kindName(*v));
  }
  for (const auto& [key, value] : v->object()) {
    // A null member is skipped rather than stored as an empty text.
    if (value.isNull()) continue;
    // The first value that is neither null nor a string fails the whole decode, and the pairs
    // gathered so far are dropped.
    if (!value.isString()) {
      return base::errorf("json: cannot unmarshal %s into Go value of type string",
                          base::json::kindName(value));
    }
    out.emplace_back(key, value.text());
  }
  return out;
}

}  // namespace refdata
