// The difference hash of an image: the image resampled to 9 x 8 pixels with a
// triangle filter, each pixel's grey value compared with its right
// neighbour's, 64 bits written as 16 lower-case hex digits. The kit-hash file
// of the reference data names this pipeline "dhash.9x8.rowmajor.v1"; every
// step is pinned, so that hashes made elsewhere with the same pipeline match
// all 64 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/image/decode.h"

namespace pdf::image {

// The hash of a decoded picture; none when it cannot be made.
std::optional<uint64_t> differenceHash(const Picture& p);

// The value as 16 lower-case hex digits, zero-padded.
std::string formatDHashHex(uint64_t v);

// The hash of an encoded image file (JPEG, PNG, GIF, TIFF or WebP), or empty
// text when the bytes do not decode. A crash inside is logged and gives the
// empty text.
std::string dHashImage(std::string_view bytes);

}  // namespace pdf::image
