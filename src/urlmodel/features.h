// URL features of the classifier: fourteen float32 values computed from the
// URL text alone.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace urlmodel {

inline constexpr size_t kFeatureCount = 14;
using Features = std::array<float, kFeatureCount>;

// The features of `raw`, in the order the model expects:
//  0 length of the normalised URL in bytes
//  1 length of the host in bytes
//  2 length of the escaped path in bytes
//  3 dots in the host
//  4 ASCII digits in the normalised URL
//  5 ASCII digits in the host / host length (0 for an empty host)
//  6 host contains "xn--"
//  7 host is a dotted quad
//  8 entropy of the host
//  9 entropy of the path
// 10 a sign-in or billing keyword in the URL
// 11 the host's last label is an abused top-level domain
// 12 least edit distance from the host to a brand sign-in host (at most 10)
// 13 feature 12 <= 3
// A URL that does not parse has zero host and path features.
Features Featurize(std::string_view raw);

// Helpers, exposed for tests.

// Trims white space and undoes "[.]", "(.)" and "{.}" defanging.
std::string normalizeURL(std::string_view u);

struct HostPath {
  std::string host;  // host name without port, lower-cased
  std::string path;  // escaped path
};
// Both empty when the normalised text does not parse as a URL.
HostPath hostAndPath(std::string_view raw);

// Shannon entropy over code points, with the byte length as the total.
double entropy(std::string_view s);
// The last label of a host with two or more labels, else empty.
std::string_view tldOf(std::string_view host);
bool hasKeyword(std::string_view u);
// Edit distance over the bytes of the lower-cased texts.
int levenshtein(std::string_view a, std::string_view b);
// The host matches ^\d{1,3}(\.\d{1,3}){3}$.
bool isDottedQuad(std::string_view host);
bool isAbusedTLD(std::string_view tld);

// The brand sign-in hosts that feature 12 measures against, in order.
inline constexpr std::array<std::string_view, 9> kBrandHosts = {
    "login.microsoftonline.com",  // Microsoft online sign-in
    "accounts.google.com",        // Google accounts
    "okta.com",
    "microsoft.com",
    "google.com",
    "workday.com",
    "docusign.net",  // DocuSign signing
    "paypal.com",
    "chase.com",
};

}  // namespace urlmodel
