// The reading of PDF dates ("D:YYYYMMDDHHmmSS+HH'mm'") for the metadata
// signals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"

namespace pdf {

// The point in time of a PDF date, or none when it cannot be read: at least
// four digits of year (1900 to 3000), month 1 to 12 and day 1 to 31 when
// given; hours, minutes and seconds unlimited and carried over.
std::optional<base::Time> parsePDFDate(std::string_view raw);

// The offset from UTC in seconds of the text after a date's digits: a sign,
// then hours from the first two digits and minutes from the next two.
int64_t parsePDFTZOffset(std::string_view rest);

}  // namespace pdf
