// OAuth2 client-credential tokens of the SIEM settings: one cache per scope,
// reused until five minutes before expiry, shared with the Graph mail search.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "base/time.h"
#include "enterprise/siem/config.h"

namespace enterprise {

inline constexpr base::Duration kTokenRequestTimeout = base::Duration(10'000'000'000);
// A cached token is refreshed from this long before it expires.
inline constexpr base::Duration kTokenRefreshMargin = base::kMinute * 5;
inline constexpr uint64_t kTokenResponseLimit = 8192;

// One cached token of one scope. One refresh of a scope runs at a time;
// the callers that come meanwhile wait for it (a stop ends their wait) and
// then use its token.
struct tokenCache {
  base::Mutex mu;
  std::condition_variable_any refreshDone;
  bool refreshing GUARDED_BY(mu) = false;
  std::string token GUARDED_BY(mu);
  base::Time expiresAt GUARDED_BY(mu);
};

// The caches of one enterprise side (its context holds them).
struct tokenCaches {
  // The SIEM scope's.
  tokenCache siem;
  base::Mutex mu;
  std::map<std::string, std::unique_ptr<tokenCache>, std::less<>> byScope GUARDED_BY(mu);
  // Advanced by every clearAllTokenCaches: a refresh that began under an
  // older generation does not store its token.
  std::atomic<uint64_t> generation{0};
};

class Context;

// The cache of `scope`: the SIEM scope (the settings' scope, else the
// default) and the empty scope share one; every other scope has its own,
// made on first use.
tokenCache& getTokenCacheForScope(Context& cx, std::string_view scope);

struct fetchedToken {
  std::string accessToken;
  int64_t expiresIn = 0;  // seconds
};

// One token request to the tenant's v2.0 token endpoint with the credentials
// of `cfg`; `stop` ends it at once.
base::Result<fetchedToken> fetchOAuth2TokenForScope(Context& cx, std::string_view scope,
                                                    const SIEMConfig& cfg, std::stop_token stop);

// "Bearer " and a valid token for `scope`: the cached one, a fresh one, or,
// when a refresh fails, the cached one while it has not expired. The wait
// for another caller's refresh and the token request end at once, with an
// error, when `stop` (the caller's) is requested.
base::Result<std::string> getTokenForScope(Context& cx, std::string_view scope,
                                           std::stop_token stop);

// The steps after the settings copy: the cached token, else a request with
// `cfg`, whose token is cached only when no clearAllTokenCaches ran since
// `generation` (tokenCacheGeneration, read before `cfg` was taken).
base::Result<std::string> tokenForScopeWith(Context& cx, std::string_view scope,
                                            const SIEMConfig& cfg, uint64_t generation,
                                            std::stop_token stop);
uint64_t tokenCacheGeneration(Context& cx);

// The Authorization value of one delivery with the settings `cfg` (the
// delivery's copy): a bearer token in the OAuth2 mode, else the static
// header (empty in the mode "none").
base::Result<std::string> getAuthorizationHeader(Context& cx, const SIEMConfig& cfg,
                                                 std::stop_token stop);

// Forgets every cached token. A token fetched with settings taken before
// this call is not cached afterwards.
void clearAllTokenCaches(Context& cx);

}  // namespace enterprise
