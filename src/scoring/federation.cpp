/*
 * Reads sign-in federation markers from a URL's query and from the report's federated flags.
 * looksLikeOAuth counts the keys present, looksLikeOidcAuthEndpoint counts keys plus an openid
 * scope and checks the core request parameters, and oauthSameSite parses the named redirect values
 * and compares their registrable domain with the page's.
 */
#include "scoring/federation.h"

#include <array>

#include "base/strings.h"
#include "scoring/host_match.h"

namespace scoring {

namespace {

constexpr std::array<std::string_view, 9> kOAuthKeys = {
    "client_id", "redirect_uri", "response_type", "scope",  "nonce",
    "state",     "login_hint",   "id_token_hint", "prompt",
};
constexpr std::array<std::string_view, 10> kOidcKeys = {
    "response_type",         "client_id", "redirect_uri", "nonce",  "code_challenge",
    "code_challenge_method", "state",     "login_hint",   "prompt", "id_token_hint",
};

}  // namespace

bool looksLikeOAuth(const net::URL* u) {
  if (u == nullptr) return false;
  const auto q = u->query();
  int n = 0;
  for (auto key : kOAuthKeys) {
    if (q.has(key)) ++n;
  }
  // Example: a query with only client_id and scope gives n = 2 and true; client_id alone gives
  // false.
  return n >= 2;
}

OidcAuthEndpoint looksLikeOidcAuthEndpoint(const net::URL* u) {
  OidcAuthEndpoint r;
  if (u == nullptr) return r;
  const auto q = u->query();
  for (auto key : kOidcKeys) {
    if (q.has(key)) ++r.markers;
  }
  const bool scopeOpenID = base::toLower(q.get("scope")).find("openid") != std::string::npos;
  // scope is not in kOidcKeys, so an openid scope adds one extra marker; all ten keys plus
  // scope=openid give 11.
  if (scopeOpenID) ++r.markers;
  const bool oidcSpecific =
      q.has("nonce") || q.has("code_challenge") || q.has("state") || scopeOpenID;
  // Coherent needs response_type, client_id and redirect_uri plus one OIDC-specific sign; state
  // alone is enough for that last part.
  r.coherent =
      q.has("response_type") && q.has("client_id") && q.has("redirect_uri") && oidcSpecific;
  return r;
}

int64_t countFederated(const records::PageSignals* sig) {
  if (sig == nullptr) return 0;
  return int64_t{sig->FederatedGoogleButton} + int64_t{sig->FederatedGoogleGIS} +
         int64_t{sig->OAuthGoogle} + int64_t{sig->FederatedAppleButton};
}

bool oauthSameSite(std::string_view pageETLD1, const net::URL* u,
                   std::span<const std::string> redirectParamNames) {
  if (u == nullptr) return false;
  const auto q = u->query();
  for (const auto& name : redirectParamNames) {
    const std::string value = q.get(name);
    if (value.empty()) continue;
    auto target = net::parseURL(value);
    // A value that fails to parse is skipped rather than treated as a mismatch, so the later names
    // are still tried.
    if (!target.ok()) continue;
    const std::string host = target->hostname();
    // A relative redirect names no site; it never proves same-site.
    if (host.empty()) continue;
    if (etldPlusOne(host) == pageETLD1) return true;
  }
  return false;
}

}  // namespace scoring
