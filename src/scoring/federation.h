// Sign-in federation tests: OAuth and OpenID Connect parameters in a URL's
// query, redirects back to the page's own site, and the report's federated
// sign-in signals.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/url.h"
#include "records/page_signals.h"

namespace scoring {

// Whether the query carries two or more OAuth parameters (present keys,
// empty values included). False for nullptr.
bool looksLikeOAuth(const net::URL* u);

struct OidcAuthEndpoint {
  bool coherent = false;
  int64_t markers = 0;
};
// The OpenID Connect authorisation-request test: markers counted, and
// whether the request is coherent ((false, 0) for nullptr).
OidcAuthEndpoint looksLikeOidcAuthEndpoint(const net::URL* u);

// The number of federated sign-in signals of the report (0 for nullptr).
int64_t countFederated(const records::PageSignals* sig);

// Whether a redirect parameter (the first value of each named key, in order)
// is a URL whose host's registrable domain equals pageETLD1. A redirect
// without a host (a relative one) never counts.
bool oauthSameSite(std::string_view pageETLD1, const net::URL* u,
                   std::span<const std::string> redirectParamNames);

}  // namespace scoring
