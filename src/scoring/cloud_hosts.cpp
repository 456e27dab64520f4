/*
 * Sorts a host into static-hosting vendors by suffix and marker tests on the host exactly as
 * given. isCloudStaticHosting is true when any vendor flag is set; isCloudflareStatic lower-cases
 * the host first and also accepts Workers hosts.
 */
#include "scoring/cloud_hosts.h"

#include "base/strings.h"

namespace scoring {

CloudStaticHosting detectCloudStaticHosting(std::string_view host) {
  using namespace cloud;
  CloudStaticHosting r;
  r.cf = host.ends_with(kCloudflarePages);
  r.az = host.ends_with(kAzureStaticWebApps) || host.ends_with(kAzureCDN);
  // The s3 label must be followed by '.' or '-', so "s3-eu.amazonaws.com" counts but
  // "s3x.amazonaws.com" does not; the AWS domain may then appear anywhere in the host.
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
  const std::string h = base::toLower(host);
  return h.ends_with(cloud::kCloudflarePages) || h.ends_with(cloud::kCloudflareWorkers);
}

}  // namespace scoring
