// Host, URL and path matching helpers shared by the scoring stages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/domain.h"
#include "net/url.h"
#include "records/page_signals.h"

namespace scoring {

// The registrable domain of a host (net/domain.h).
using net::etldPlusOne;

// Whether s equals an entry or is a sub-domain of one, ignoring case.
bool inList(std::string_view s, std::span<const std::string> list);

// Whether host (one trailing dot dropped) equals a suffix or ends with it at a
// label boundary, ignoring case; a suffix may be written with a leading dot.
bool hostHasSuffix(std::string_view host, std::span<const std::string> suffixes);

// The asset host as blank-separated lower-case words ("www." dropped; "-",
// "_" and "." become blanks).
std::string normalizeAssetHost(std::string_view assetHost);
// Whether one of the (trimmed, lower-cased, non-empty) tokens occurs in the
// normalised asset host.
bool isBrandAssetAllowed(std::string_view assetHost, std::span<const std::string> allowTokens);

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

// A path in comparable form: back-slashes as slashes, lower case, and the
// slash before a drive letter ("/C:/...") dropped.
std::string normalizeFilePath(std::string_view p);
// Whether the normalised path begins with one of the normalised, non-empty
// prefixes (a plain prefix test).
bool isTrustedFilePath(std::string_view decodedPath, std::span<const std::string> prefixes);

// Static cloud hosting by vendor; the host is compared as passed.
struct CloudStaticHosting {
  bool cf = false;   // Cloudflare Pages
  bool az = false;   // Azure Static Web Apps, Azure CDN
  bool aws = false;  // S3, CloudFront
  bool gcp = false;  // Cloud Storage, App Engine
};
CloudStaticHosting detectCloudStaticHosting(std::string_view host);
bool isCloudStaticHosting(std::string_view host);
// Cloudflare Pages or Workers (the host is lower-cased first).
bool isCloudflareStatic(std::string_view host);

// The host suffixes and markers the cloud tests use.
namespace cloud {
inline constexpr std::string_view kCloudflarePages = ".pages.dev";
inline constexpr std::string_view kCloudflareWorkers = ".workers.dev";
inline constexpr std::string_view kAzureStaticWebApps = ".azurestaticapps.net";
inline constexpr std::string_view kAzureCDN = ".azureedge.net";
inline constexpr std::string_view kS3Label = "s3";
inline constexpr std::string_view kAWSDomain = ".amazonaws.com";
inline constexpr std::string_view kS3BucketMarker = ".s3.amazonaws.com";
inline constexpr std::string_view kS3WebsiteMarker = ".s3-website";
inline constexpr std::string_view kCloudFront = ".cloudfront.net";
inline constexpr std::string_view kGoogleCloudStorage = ".storage.googleapis.com";
inline constexpr std::string_view kAppEngine = ".appspot.com";
}  // namespace cloud

}  // namespace scoring
