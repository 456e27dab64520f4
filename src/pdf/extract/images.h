// The images of every page, as encoded files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

// Limits of the image export.
inline constexpr size_t kImageByteCap = 8u << 20;         // 8 MiB per image
inline constexpr int64_t kImagePixelLimit = 100'000'000;  // declared width x height

// An image whose file is made from its pixels is checked, not encoded: its
// samples are decoded and counted, and its PNG file is made when the record
// is first read (ImageFile), as the stage would have made it. With kit
// hashes to match (`kitHashes`: the reference data holds some), every
// image's pixels are read for the hash, and the stage makes the files
// itself. Decodes read the deadline; once it has passed,
// the images read before are the result.
//
// `scan`, when given with the deadline, is the document's scan text: when
// the stage makes the files itself, Flate image data is inflated there once
// for the export and the raw scans.
// `opened`, when given, is the pipeline's opened document.
Extracted<std::vector<ExtractedImage>> runImages(std::string_view doc, ScanText* scan = nullptr,
                                                 const Deadline* deadline = nullptr,
                                                 OpenedDocument* opened = nullptr,
                                                 bool kitHashes = false);
// The extractor row: stores Images or ImageErr.
void extractImages(ExtractContext& x);

}  // namespace pdf
