// Registrable domains (eTLD+1) over the public suffix list built into
// libpsl, both its ICANN and its private sections.
#pragma once

#include <string>
#include <string_view>

namespace net {

// The registrable domain of `host`, in lower case: one trailing "." is
// dropped first; a host that is itself a public suffix, is empty or has an
// empty label gives the lower-cased host back.
std::string etldPlusOne(std::string_view host);

}  // namespace net
