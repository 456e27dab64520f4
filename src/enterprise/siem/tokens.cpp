/*
 * Fetches OAuth2 client-credential tokens for the SIEM settings and other scopes, and caches them
 * per scope. getTokenForScope copies the settings, checks that the credentials are present and
 * passes them to tokenForScopeWith. That function returns a cached token that is still outside the
 * refresh margin, or runs one refresh per cache through fetchOAuth2TokenForScope while later
 * callers wait on the cache's condition variable. clearAllTokenCaches advances a shared generation
 * counter, so a refresh begun before the clear returns its token without caching it.
 */
#include "enterprise/siem/tokens.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "base/json/bind.h"
#include "base/log.h"
#include "enterprise/context.h"
#include "net/http/client.h"
#include "net/url.h"

namespace enterprise {

namespace {

// One hundred years of 366 days, 3,162,240,000 seconds, is the bound put on expires_in before it
// is added to the current time.
constexpr int64_t kMaxTokenLifetimeSeconds = 100LL * 366 * 24 * 3600;

struct tokenResponse {
  std::string AccessToken;
  int64_t ExpiresIn = 0;
  std::string TokenType;

  template <class V>
  void describe(V& v) {
    v.field("access_token", AccessToken);
    v.field("expires_in", ExpiresIn);
    v.field("token_type", TokenType);
  }
};

// The settings' own scope wins, else the default from the context's options; getTokenCacheForScope
// and getAuthorizationHeader both use it, so a delivery's token lands in the shared SIEM cache.
std::string siemScopeOf(const Context& cx, const SIEMConfig& cfg) {
  return cfg.OAuth2Scope.empty() ? cx.options.microsoft.siemScope : cfg.OAuth2Scope;
}

void emptyCache(tokenCache& c) {
  base::MutexLock l(c.mu);
  c.token.clear();
  c.expiresAt = base::Time();
}

}  // namespace

tokenCache& getTokenCacheForScope(Context& cx, std::string_view scope) {
  if (scope.empty() || scope == siemScopeOf(cx, getSIEMConfig(cx))) return cx.tokens.siem;
  tokenCaches& caches = cx.tokens;
  base::MutexLock l(caches.mu);
  auto it = caches.byScope.find(scope);
  if (it == caches.byScope.end()) {
    // A tokenCache holds a mutex and a condition variable and cannot move, so each one lives
    // behind a unique_ptr. clearAllTokenCaches only empties entries, so the returned reference
    // stays usable after the lock is released.
    it = caches.byScope.emplace(std::string(scope), std::make_unique<tokenCache>()).first;
  }
  return *it->second;
}

base::Result<fetchedToken> fetchOAuth2TokenForScope(Context& cx, std::string_view scope,
                                                    const SIEMConfig& cfg, std::stop_token stop) {
  // A settings file from before tenant ids were checked may hold one that
  // would take the request elsewhere on the sign-in host.
  if (!isValidTenantID(cfg.OAuth2TenantID)) return base::Error("invalid tenantId");
  std::string base = cx.options.microsoft.signInBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  net::ClientRequest req;
  req.method = "POST";
  req.url = base + "/" + net::pathEscape(cfg.OAuth2TenantID) + "/oauth2/v2.0/token";
  net::Values form;
  form.set("client_id", cfg.OAuth2ClientID);
  form.set("client_secret", cfg.OAuth2ClientSecret);
  form.set("grant_type", "client_credentials");
  form.set("scope", std::string(scope));
  req.setForm(form);
  req.timeout = cx.options.tokenRequestTimeout;
  req.maxResponseBytes = kTokenResponseLimit;
  req.followRedirects = true;
  // The form holds the client secret: no redirect takes it to this agent.
  req.agent = cx.agentAddress;

  auto resp = net::httpDo(req, stop);
  if (!resp) return base::errorf("token request failed: %w", resp.error());
  if (resp->status != 200) {
    return base::errorf("token endpoint returned %d: %s", resp->status, resp->body);
  }
  tokenResponse tr;
  auto d = base::json::decodeStrict(resp->body, tr);
  if (!d) return base::errorf("failed to parse token response: %w", d.error());
  // A missing expires_in stays 0, which gives a token that is already inside the refresh margin,
  // so the next call fetches again.
  if (tr.AccessToken.empty()) return base::Error("token response missing access_token");
  return fetchedToken{tr.AccessToken, tr.ExpiresIn};
}

uint64_t tokenCacheGeneration(Context& cx) { return cx.tokens.generation.load(); }

base::Result<std::string> getTokenForScope(Context& cx, std::string_view scope,
                                           std::stop_token stop) {
  // The generation is read before the settings copy. If clearAllTokenCaches runs between the two
  // reads, the generation no longer matches and a token fetched with the older settings is not
  // cached.
  const uint64_t generation = cx.tokens.generation.load();
  SIEMConfig cfg = getSIEMConfig(cx);
  if (cfg.OAuth2TenantID.empty() || cfg.OAuth2ClientID.empty() || cfg.OAuth2ClientSecret.empty()) {
    return base::Error("OAuth2 not configured (tenant/client/secret missing)");
  }
  return tokenForScopeWith(cx, scope, cfg, generation, std::move(stop));
}

base::Result<std::string> tokenForScopeWith(Context& cx, std::string_view scope,
                                            const SIEMConfig& cfg, uint64_t generation,
                                            std::stop_token stop) {
  tokenCache& cache = getTokenCacheForScope(cx, scope);
  const base::Clock& clock = cx.clock();
  const auto stopped = [&] {
    return base::errorf("OAuth2 token refresh failed (scope=%s): %w", scope,
                        base::Error("context canceled", base::Code::kClientCancelled));
  };
  // Waits while another caller refreshes this cache; a stop ends the wait with a kClientCancelled
  // error instead of a token.
  base::MutexLock l(cache.mu);
  // The predicate runs with the lock held again, which the analysis cannot
  // see through the wait.
  if (!cache.refreshDone.wait(l.native(), stop,
                              [&]() NO_THREAD_SAFETY_ANALYSIS { return !cache.refreshing; })) {
    return stopped();
  }
  base::Time now = clock.now();
  // A cached token is used while at least kTokenRefreshMargin remains. With expires_in 3600 it
  // serves for 55 minutes, and then the next caller refreshes.
  if (!cache.token.empty() && now.before(cache.expiresAt.add(-kTokenRefreshMargin))) {
    return "Bearer " + cache.token;
  }
  if (stop.stop_requested()) return stopped();
  cache.refreshing = true;
  l.unlock();
  // Whatever way the request ends, the next caller may refresh.
  struct refreshEnd {
    tokenCache& c;
    ~refreshEnd() {
      {
        base::MutexLock g(c.mu);
        c.refreshing = false;
      }
      c.refreshDone.notify_all();
    }
  } end{cache};

  base::log::printf("[siem] refreshing OAuth2 token (scope=%s tenant=%s client=%.8s…)", scope,
                    cfg.OAuth2TenantID, cfg.OAuth2ClientID);
  auto fetched = fetchOAuth2TokenForScope(cx, scope, cfg, stop);
  base::MutexLock g(cache.mu);
  now = clock.now();
  if (!fetched) {
    // A failed refresh falls back on the cached token until its real expiry, ignoring the margin.
    if (!cache.token.empty() && now.before(cache.expiresAt)) {
      base::log::printf(
          "[siem] token refresh failed (scope=%s), using cached token (expires in %s): %v", scope,
          cache.expiresAt.sub(now).round(base::kSecond), fetched.error());
      return "Bearer " + cache.token;
    }
    return base::errorf("OAuth2 token refresh failed (scope=%s): %w", scope, fetched.error());
  }
  // When the generation has moved on, this caller still gets the token, but it is not cached, so
  // the cleared cache stays empty.
  if (generation == cx.tokens.generation.load()) {
    cache.token = fetched->accessToken;
    // A lifetime beyond a century is taken as a century, so that no sum
    // leaves the range of a time stamp.
    const int64_t secs = std::clamp<int64_t>(fetched->expiresIn, -kMaxTokenLifetimeSeconds,
                                             kMaxTokenLifetimeSeconds);
    // A zero or negative lifetime gives an expiry at or before now, so the next call refreshes.
    cache.expiresAt = now.add(base::kSecond * secs);
  }
  base::log::printf("[siem] OAuth2 token refreshed (scope=%s, expires in %ds)", scope,
                    fetched->expiresIn);
  return "Bearer " + fetched->accessToken;
}

base::Result<std::string> getAuthorizationHeader(Context& cx, const SIEMConfig& cfg,
                                                 std::stop_token stop) {
  // Only the mode "oauth2" fetches a token; any other mode returns the configured static header as
  // it stands.
  if (authMode(cfg) == "oauth2") return getTokenForScope(cx, siemScopeOf(cx, cfg), std::move(stop));
  return cfg.AuthHeader;
}

void clearAllTokenCaches(Context& cx) {
  tokenCaches& caches = cx.tokens;
  // The counter is advanced before the caches are emptied. A refresh that ends after this point
  // stores nothing, and one that stored earlier is emptied below.
  caches.generation.fetch_add(1);
  emptyCache(caches.siem);
  base::MutexLock l(caches.mu);
  for (auto& [scope, cache] : caches.byScope) emptyCache(*cache);
}

}  // namespace enterprise
