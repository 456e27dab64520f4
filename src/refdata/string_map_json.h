// Decoding of the built-in tables: a JSON object whose values are texts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace refdata {

// The members in order (a repeated name appears twice; the later wins when
// they are put in a map). Errors read as the standard JSON decoder's do.
base::Result<std::vector<std::pair<std::string, std::string>>> decodeStringMap(
    std::string_view json);

}  // namespace refdata
