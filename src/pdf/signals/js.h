// The detectors of the embedded-JavaScript signal, each a case-sensitive
// test on the text of all scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pdf/parsed.h"

namespace pdf {

bool hasObfuscatedAPIConstruction(std::string_view js);
bool hasPrototypePollution(std::string_view js);
bool hasCVE202634621KitMarkers(std::string_view js);
bool hasAcrobatTrustedFunctionChain(std::string_view js);

// The entries' locations in entry order, each once; an empty location
// counts as "object".
std::vector<std::string> distinctJSLocations(const std::vector<EmbeddedJSEntry>& entries);

}  // namespace pdf
