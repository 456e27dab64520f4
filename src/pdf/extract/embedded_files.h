// Embedded files: the document's attachments (or, when the object-model
// library lists none, the streams announced as embedded files), each
// classified by its leading bytes and, for ZIP packages, by their OOXML
// relationships.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pdf/parse/pipeline.h"

namespace pdf {

// Limits of the embedded-file scan.
inline constexpr size_t kMaxEmbeddedFiles = 64;
inline constexpr size_t kEmbeddedFileByteCap = 16u << 20;  // read or inflated per file
inline constexpr size_t kRelsPartByteCap = 1u << 20;       // per relationships part
inline constexpr size_t kMaxZipMembers = 10'000;           // looked at per package

// zlib inflation of at most 16 MiB; what came out before an error, or
// before the deadline (when given) passed, counts; not a zlib stream:
// nothing.
std::string inflateEmbedded(std::string_view b, const Deadline* deadline = nullptr);
// "ole2", "zip", "pdf", "rtf" or "other", from the leading bytes.
std::string sniffEmbeddedKind(std::string_view head);

// What inspectOOXML found: whether the package is OOXML and its first
// dangerous external relationship (lower-cased type and target as written).
struct OOXMLInspection {
  bool ooxml = false;
  std::string rel;
  std::string url;
};
// Only the first kMaxZipMembers members are looked at, and the first
// kRelsPartByteCap bytes of each relationships part. Error: the bytes are
// not a readable ZIP archive.
base::Result<OOXMLInspection> inspectOOXML(std::string_view zip);

// Kind, relationship type and target of one embedded file.
EmbeddedFileEntry classifyEmbedded(std::string_view file);

// The streams of type EmbeddedFile in the raw bytes, without names. Once
// the deadline has passed, the files found so far: the one whose inflation
// it stopped is classified as far as it came.
std::vector<EmbeddedFileEntry> rawScanEmbeddedFiles(std::string_view doc, const Deadline& deadline);

// At most 64 files in the order found; stops early, with what it has, once
// the deadline has passed. Reads `opened` when given (the pipeline's
// document).
Extracted<std::vector<EmbeddedFileEntry>> runEmbeddedFileExtraction(
    std::string_view doc, const Deadline& deadline, OpenedDocument* opened = nullptr);
// The extractor row: stores EmbeddedFiles or EmbeddedFileErr.
void extractEmbeddedFiles(ExtractContext& x);

}  // namespace pdf
