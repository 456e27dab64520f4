// The extractors of the parse pipeline. Each takes the document bytes and
// returns its result with an error (none on success); each makes its own
// library objects and keeps nothing after it returns.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/pdf_parsed.h"

namespace pdf {

template <class T>
struct Extracted {
  T value{};
  std::optional<base::Error> err;
};

// The document information.
struct DocumentInfo {
  std::string Producer;
  std::string Creator;
  std::string Title;
  std::string Author;
  std::string CreationDate;
  std::string ModDate;
  bool Encrypted = false;
  int64_t PageCount = 0;
  std::vector<std::string> FontNames;
};

struct StructuralResult {
  std::optional<DocumentInfo> info;  // none on a failure other than encryption
  std::optional<base::Error> err;
};

struct XFAResult {
  bool present = false;
  std::vector<XFAScriptEntry> scripts;
  std::optional<base::Error> err;
};

// Limits of the image export.
inline constexpr size_t kImageByteCap = 8u << 20;               // 8 MiB per image
inline constexpr int64_t kImagePixelLimit = 100'000'000;        // declared width x height

StructuralResult runStructural(std::string_view doc);
Extracted<std::vector<ExtractedImage>> runImages(std::string_view doc);
Extracted<std::string> runTextExtraction(std::string_view doc);
Extracted<std::vector<EmbeddedJSEntry>> runJSExtraction(std::string_view doc);
Extracted<std::vector<EmbeddedFileEntry>> runEmbeddedFileExtraction(std::string_view doc);
Extracted<std::vector<FontMatrixIssue>> runFontMatrixExtraction(std::string_view doc);
XFAResult runXFAExtraction(std::string_view doc);
Extracted<std::vector<URIEntry>> runURIExtraction(std::string_view doc);
Extracted<std::vector<EmbeddedFontIssue>> runEmbeddedFontExtraction(std::string_view doc);

}  // namespace pdf
