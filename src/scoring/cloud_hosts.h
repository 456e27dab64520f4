// Static cloud hosting: the host markers of the page report's vendors, and
// the per-vendor host suffixes of the trusted-context values.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace scoring {

// Static cloud hosting by vendor; the host is compared as passed (callers
// pass it lower-cased).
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

// The host suffixes and markers detectCloudStaticHosting and
// isCloudflareStatic use.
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

// The vendor suffix lists of the trusted-context cloud-host values, matched
// with hostHasSuffix (a host equal to a suffix or under it). Lower case.
struct CloudHostSuffixes {
  // Azure: storage, Static Web Apps, App Service.
  static constexpr std::string_view kAzureStorage = "core.windows.net";
  static constexpr std::array<std::string_view, 3> kAzure = {kAzureStorage, "azurestaticapps.net",
                                                             "azurewebsites.net"};
  // AWS: S3, the AWS service domain, CloudFront.
  static constexpr std::string_view kCloudFront = "cloudfront.net";
  static constexpr std::array<std::string_view, 3> kAWS = {"s3.amazonaws.com", "amazonaws.com",
                                                           kCloudFront};
  // Google: Cloud Storage, App Engine, Firebase app, Firebase web app.
  static constexpr std::array<std::string_view, 4> kGCP = {"storage.googleapis.com", "appspot.com",
                                                           "firebaseapp.com", "web.app"};
};

}  // namespace scoring
