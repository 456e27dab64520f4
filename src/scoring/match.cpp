/*
 * Matches hosts, asset names, file paths and URL queries against configured lists and fixed
 * markers for the scoring stages. The host and list tests lower-case both sides and accept an
 * exact match or a match at a label boundary. Asset hosts are flattened to blank-separated words
 * before a substring search over allow tokens, and file paths are normalised on both sides before
 * a prefix test. The query tests count known OAuth and OpenID Connect keys by presence alone,
 * while the same-site test parses each named redirect parameter and compares registrable domains.
 */
#include "scoring/match.h"

#include <array>

#include "base/strings.h"

namespace scoring {

namespace {

std::string_view dropTrailingDot(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

// s equals suffix, or ends with "." followed by it.
bool equalsOrUnder(std::string_view s, std::string_view suffix) {
  if (s == suffix) return true;
  // The byte before the suffix must be a dot, so "a.example.com" is under "example.com" while
  // "evil-example.com" is not; the size check keeps that index in range.
  return s.size() > suffix.size() && s.ends_with(suffix) && s[s.size() - suffix.size() - 1] == '.';
}

}  // namespace

bool inList(std::string_view s, std::span<const std::string> list) {
  const std::string ls = base::toLower(s);
  for (const auto& entry : list) {
    if (equalsOrUnder(ls, base::toLower(entry))) return true;
  }
  return false;
}

bool hostHasSuffix(std::string_view host, std::span<const std::string> suffixes) {
  const std::string h = base::toLower(dropTrailingDot(host));
  for (const auto& entry : suffixes) {
    std::string_view suf = entry;
    // A leading dot is stripped so ".example.com" and "example.com" behave alike; only the host's
    // trailing dot is dropped, not an entry's.
    if (!suf.empty() && suf.front() == '.') suf.remove_prefix(1);
    if (equalsOrUnder(h, base::toLower(suf))) return true;
  }
  return false;
}

std::string normalizeAssetHost(std::string_view assetHost) {
  std::string a = base::toLower(base::trimSpace(assetHost));
  if (a.empty()) return a;
  if (a.starts_with("www.")) a.erase(0, 4);
  for (char& ch : a) {
    if (ch == '-' || ch == '_' || ch == '.') ch = ' ';
  }
  std::string out;
  for (auto word : base::fields(a)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

bool isBrandAssetAllowed(std::string_view assetHost, std::span<const std::string> allowTokens) {
  if (allowTokens.empty()) return false;
  const std::string norm = normalizeAssetHost(assetHost);
  if (norm.empty()) return false;
  for (const auto& token : allowTokens) {
    const std::string t = base::toLower(base::trimSpace(token));
    if (t.empty()) continue;
    // This is a substring test, not a word match: the token "brand" is also found in "mybrand
    // cdn".
    if (norm.find(t) != std::string::npos) return true;
  }
  return false;
}

int64_t countFederated(const records::PageSignals* sig) {
  if (sig == nullptr) return 0;
  // The three Google signals are summed separately from the Apple one, and no Microsoft signal is
  // counted here.
  return int64_t{sig->FederatedGoogleButton} + int64_t{sig->FederatedGoogleGIS} +
         int64_t{sig->OAuthGoogle} + int64_t{sig->FederatedAppleButton};
}

std::string normalizeFilePath(std::string_view p) {
  std::string s(p);
  for (char& ch : s) {
    if (ch == '\\') ch = '/';
  }
  s = base::toLower(s);
  // After lower-casing, "/C:/Users/x" becomes "c:/users/x", so a URL-style file path matches a
  // prefix written "C:\Users".
  if (s.size() >= 3 && s[0] == '/' && s[2] == ':') s.erase(0, 1);
  return s;
}

bool isTrustedFilePath(std::string_view decodedPath, std::span<const std::string> prefixes) {
  if (prefixes.empty() || decodedPath.empty()) return false;
  const std::string path = normalizeFilePath(decodedPath);
  for (const auto& prefix : prefixes) {
    if (prefix.empty()) continue;
    // The test is on characters, not path segments, so the prefix "c:/users/a" also matches
    // "c:/users/ab/file".
    if (path.starts_with(normalizeFilePath(prefix))) return true;
  }
  return false;
}

CloudStaticHosting detectCloudStaticHosting(std::string_view host) {
  using namespace cloud;
  // The host is compared as passed, so an upper-case host matches none of the lower-case markers;
  // the vendors are tested independently of one another.
  CloudStaticHosting r;
  r.cf = host.ends_with(kCloudflarePages);
  r.az = host.ends_with(kAzureStaticWebApps) || host.ends_with(kAzureCDN);
  // "s3" must be the whole first label or be followed by "-"; "s3x.amazonaws.com" fails the
  // separator check and matches no other AWS marker.
  const bool s3Prefix = host.starts_with(kS3Label) && host.size() > kS3Label.size() &&
                        (host[kS3Label.size()] == '.' || host[kS3Label.size()] == '-');
  r.aws = (s3Prefix && host.find(kAWSDomain) != std::string_view::npos) ||
          host.find(kS3BucketMarker) != std::string_view::npos ||
          host.find(kS3WebsiteMarker) != std::string_view::npos || host.ends_with(kCloudFront);
  r.gcp = host.ends_with(kGoogleCloudStorage) || host.ends_with(kAppEngine);
  return r;
}

bool isCloudStaticHosting(std::string_view host) {
  const CloudStaticHosting r = detectCloudStaticHosting(host);
  return r.cf || r.az || r.aws || r.gcp;
}

bool isCloudflareStatic(std::string_view host) {
  // The host is lower-cased first, so "X.PAGES.DEV" counts here although detectCloudStaticHosting
  // would not match it.
  const std::string h = base::toLower(host);
  return h.ends_with(cloud::kCloudflarePages) || h.ends_with(cloud::kCloudflareWorkers);
}

// --- query-based tests -------------------------------------------------------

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
  // For example, "?client_id=a&scope=" has two keys and passes, while "?state=x" alone does not.
  return n >= 2;
}

OidcAuthEndpoint looksLikeOidcAuthEndpoint(const net::URL* u) {
  OidcAuthEndpoint r;
  if (u == nullptr) return r;
  const auto q = u->query();
  for (auto key : kOidcKeys) {
    if (q.has(key)) ++r.markers;
  }
  // A scope containing "openid" adds one more marker, so markers range from 0 to 11.
  const bool scopeOpenID = base::toLower(q.get("scope")).find("openid") != std::string::npos;
  if (scopeOpenID) ++r.markers;
  const bool oidcSpecific =
      q.has("nonce") || q.has("code_challenge") || q.has("state") || scopeOpenID;
  // Coherence needs the three core request keys plus at least one OIDC-specific sign; a high
  // marker count alone never makes a request coherent.
  r.coherent =
      q.has("response_type") && q.has("client_id") && q.has("redirect_uri") && oidcSpecific;
  return r;
}

bool oauthSameSite(std::string_view pageETLD1, const net::URL* u,
                   std::span<const std::string> redirectParamNames) {
  if (u == nullptr) return false;
  const auto q = u->query();
  for (const auto& name : redirectParamNames) {
    const std::string value = q.get(name);
    if (value.empty()) continue;
    auto target = net::parseURL(value);
    if (!target.ok()) continue;
    const std::string host = target->hostname();
    // A relative redirect names no site; it never proves same-site.
    if (host.empty()) continue;
    // Same-site means equal registrable domains, so a redirect to "app.example.com" matches when
    // pageETLD1 is "example.com".
    if (etldPlusOne(host) == pageETLD1) return true;
  }
  return false;
}

}  // namespace scoring
