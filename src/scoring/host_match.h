// Host and domain list tests shared by the scoring stages.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "net/domain.h"

namespace scoring {

// The registrable domain of a host (net/domain.h).
using net::etldPlusOne;

// Whether s equals an entry or is a sub-domain of one, ignoring case. Over a
// list of heuristic names (no dots) it is an equality test ignoring case.
bool inList(std::string_view s, std::span<const std::string> list);

// Whether host (one trailing dot dropped) equals a suffix or ends with it at a
// label boundary, ignoring case; a suffix may be written with a leading dot.
bool hostHasSuffix(std::string_view host, std::span<const std::string> suffixes);
bool hostHasSuffix(std::string_view host, std::span<const std::string_view> suffixes);

}  // namespace scoring
