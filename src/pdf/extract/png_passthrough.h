// PNG files written straight from stored image data: a Flate stream with
// PNG predictors is, byte for byte, the zlib data of a PNG file's image
// chunk, so an 8-bit gray or RGB image stored that way needs neither its
// pixels decoded nor a new compression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/parse/deadline.h"
#include "pdf/parse/rawscan.h"

namespace pdf {

// What the image dictionary says of the stored rows.
struct StoredRows {
  int64_t width = 0;
  int64_t height = 0;
  int components = 0;  // 1 (gray) or 3 (RGB), 8 bits each
};

// The PNG file of `zlibData` (the stream's data as stored), or none when the
// data is not exactly what a PNG decoder and the stream's own decoder read
// alike: a zlib stream that ends cleanly and inflates to exactly `height`
// rows of 1 + width x components bytes, each row starting with one of the
// five PNG filter types. The check inflates into a small scratch buffer; the
// pixels are never unfiltered. None as well when the file would be larger
// than `cap`. With a deadline, the check stops once the deadline has passed
// (read once per kDeadlineCheckBytes inflated): none, and `expired` set
// when given.
std::optional<std::string> pngFromStoredRows(std::string_view zlibData, const StoredRows& rows,
                                             size_t cap, const Deadline* deadline = nullptr,
                                             bool* expired = nullptr);

// pngFromStoredRows when the data has been inflated already: `inflated` is
// what inflating `zlibData` gave and `end` how that ended. The same file or
// none by the same rules, without inflating again.
std::optional<std::string> pngFromInflatedRows(std::string_view zlibData, std::string_view inflated,
                                               const InflateEnd& end, const StoredRows& rows,
                                               size_t cap);

}  // namespace pdf
