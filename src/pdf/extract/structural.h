// The document information: metadata, encryption, page count and fonts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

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

// Stops listing fonts, with the names found so far, once `deadline` (when
// given) has passed. Reads `opened` when given (the pipeline's document).
StructuralResult runStructural(std::string_view doc, const Deadline* deadline = nullptr,
                               OpenedDocument* opened = nullptr);
// The extractor row: stores the document information fields (when a record
// came back) and StructuralErr.
void extractStructural(ExtractContext& x);
// Stores the information fields of `info` in the record.
void storeDocumentInfo(ParsedPDF& rec, DocumentInfo&& info);

}  // namespace pdf
