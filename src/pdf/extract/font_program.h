// Embedded font programs (the streams under FontFile, FontFile2 and
// FontFile3) that carry an OpenType or TrueType SING table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

// Limits of the font-program scan.
inline constexpr size_t kMaxFontPrograms = 64;            // examined per document
inline constexpr size_t kFontProgramByteCap = 16u << 20;  // size of one
inline constexpr uint32_t kMaxSfntTables = 4096;

// Whether the font program starts like an OpenType or TrueType font.
bool looksLikeSfnt(std::string_view font);
// The SING table of the font's table directory: its bytes, an empty table
// (present but pointing outside the font, or of length 0), or none.
std::optional<std::string_view> findSINGTable(std::string_view font);
// The run of non-zero bytes from byte 16 of the table; -1 for a table of 16
// bytes or fewer.
int64_t singUniqueNameRun(std::string_view sing);

// Font programs are taken in ascending object number; the scan stops early,
// with what it has, once the deadline has passed (inside a program's
// decoding too). Reads `opened` when given (the pipeline's document).
Extracted<std::vector<EmbeddedFontIssue>> runEmbeddedFontExtraction(
    std::string_view doc, const Deadline& deadline, OpenedDocument* opened = nullptr);
// The extractor row: stores EmbeddedFontIssues or FontProgramErr.
void extractFontProgram(ExtractContext& x);

}  // namespace pdf
