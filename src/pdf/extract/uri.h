// The addresses of the document's link actions, found after /URI keys in
// the raw bytes and in the inflated stream data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

// Limits of the link scan.
inline constexpr size_t kMaxURIs = 128;
inline constexpr size_t kURIByteCap = 4096;         // longer addresses are dropped
inline constexpr size_t kURIInflateCap = 8u << 20;  // per stream

// zlib inflation of at most 8 MiB; what came out before an error counts;
// not a zlib stream: nothing.
std::string inflateZlibURI(std::string_view b);
// A literal string from its "(": nesting kept, a backslash takes the next
// byte as it stands; reading stops once more than 4,096 bytes are taken.
std::string readPDFLiteralStringURI(std::string_view b);

// At most 128 distinct addresses in the order found. Once the deadline has
// passed it adds no further stream and reads no further address: what it
// has is the result.
Extracted<std::vector<URIEntry>> runURIExtraction(std::string_view doc, const Deadline& deadline);
// The same over a scan text already built.
Extracted<std::vector<URIEntry>> urisFromScanText(std::string_view doc, std::string_view scan,
                                                  const Deadline* deadline = nullptr);
// The extractor row: stores URIActions or URIErr.
void extractURI(ExtractContext& x);

}  // namespace pdf
