/*
 * Tests the difference hash and the decoding it rests on. dHashImage is checked against the hashes
 * listed in a test-data file, and differenceHash's peak memory on a one-column picture four
 * million rows tall. It must give no hash for undecodable input, and decodeConfig must get
 * dimensions from a header alone. Decoding must also refuse a PNG whose header claims too many
 * pixels. A lossless WebP must decode to the exact RGBA bytes it was encoded from and hash like
 * them, and formatDHashHex must render the fixed-width strings that the other checks compare.
 */
#include "pdf/image/dhash.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <sstream>
#include <string>
#include <vector>

#include "pdf/image/decode.h"
#include "peak_memory.h"
#include "support/test_support.h"

namespace pdf::image {
namespace {

const std::string kDir = PELAGRIN_TESTDATA_DIR "/imagehash/";

struct Expected {
  std::string file, hash;
};

// hashes.txt: made with Go's decoders by testdata/imagehash/gen.go.
std::vector<Expected> expectedHashes() {
  std::vector<Expected> out;
  // Each remaining line is read as a file name, then whitespace, then its hash; a line holding one
  // word leaves the hash empty.
  std::istringstream in(testsupport::readFile(kDir + "hashes.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    Expected e;
    f >> e.file >> e.hash;
    out.push_back(e);
  }
  return out;
}

TEST(DHashImage, MatchesTheIndependentlyComputedHashes) {
  const std::vector<Expected> want = expectedHashes();
  // The lower bound keeps a missing or truncated hashes.txt from letting the loop below pass on no
  // entries at all.
  ASSERT_GE(want.size(), 14u);
  for (const Expected& e : want) {
    const std::string bytes = testsupport::readFile(kDir + e.file);
    ASSERT_FALSE(bytes.empty()) << e.file;
    EXPECT_EQ(dHashImage(bytes), e.hash) << e.file;
    // Every file that hashes must also yield its size from decodeConfig, so the header-only path
    // agrees with the full decode on all of them.
    EXPECT_TRUE(decodeConfig(bytes).has_value()) << e.file;
  }
}

// A picture one pixel wide and 4 million high: the filter's intermediate
// image would hold 9 samples for each of its rows, at least 34 MiB. It is
// never held, so the hash costs next to no memory beyond the picture.
TEST(DifferenceHash, TallPictureNeedsNoIntermediateImage) {
  Picture p;
  p.kind = Picture::Kind::Gray;
  p.width = 1;
  p.height = 4'000'000;
  // Gray keeps one byte per pixel, so with width 1 this is 4,000,000 bytes, about 3.8 MiB: the
  // picture the header comment calls the baseline.
  p.pix8.resize(static_cast<size_t>(p.height));
  for (size_t i = 0; i < p.pix8.size(); ++i)
    p.pix8[i] = static_cast<uint8_t>(i * 251 / p.pix8.size());
  std::optional<uint64_t> h;
  // The lambda is the only work measured; a negative result is taken as unreadable peak memory,
  // not as shrinkage.
  const int64_t grew = pdftest::peakGrowthMiB([&] { h = differenceHash(p); });
  ASSERT_GE(grew, 0) << "peak memory not readable";
  // 16 MiB is under half of the 34 MiB intermediate, so holding that image would fail this check.
  EXPECT_LT(grew, 16);
  ASSERT_TRUE(h.has_value());
  // One column repeated: each pixel equals its right neighbour.
  EXPECT_EQ(formatDHashHex(*h), "0000000000000000");
}

TEST(DHashImage, NoHashWithoutADecodableImage) {
  const std::string png = testsupport::readFile(kDir + "rgb8.png");
  // Empty input, plain text, a PNG signature with no chunks, half of a real PNG, a JPEG start
  // followed by junk, a bare GIF header and a WebP container prefix: none gets as far as decodable
  // pixels.
  const std::string cases[] = {"",
                               "not an image",
                               "\x89PNG\r\n\x1a\n",
                               png.substr(0, png.size() / 2),
                               "\xff\xd8\xff\xe0garbage",
                               "GIF89a",
                               "RIFF\0\0\0\0WEBPVP8 "};
  // The failure message prints the size rather than the bytes, since several inputs are binary.
  for (const std::string& c : cases) EXPECT_EQ(dHashImage(c), "") << c.size();
}

TEST(DecodeConfig, ReadsTheHeaderOnly) {
  const std::string png = testsupport::readFile(kDir + "rgb8.png");
  // 33 bytes is the 8-byte PNG signature plus the 25-byte IHDR chunk (length, type, 13 data bytes,
  // CRC), so only the header is present.
  auto s = decodeConfig(png.substr(0, 33));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->width, 61);
  EXPECT_EQ(s->height, 47);
  auto j = decodeConfig(testsupport::readFile(kDir + "ycbcr420.jpg"));
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->width, 72);
  EXPECT_EQ(j->height, 64);
  EXPECT_FALSE(decodeConfig("plain text").has_value());
}

TEST(Decode, RefusesImagesPastThePixelCap) {
  // A PNG header claiming 20000 x 20000 pixels: refused before any pixel is
  // allocated.
  std::string png = testsupport::readFile(kDir + "gray8.png");
  const unsigned char dims[8] = {0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20};
  // In a PNG, offset 16 is where IHDR's big-endian width begins, just after the signature and the
  // chunk's length and type; the 8 bytes replace width and height.
  png.replace(16, 8, reinterpret_cast<const char*>(dims), 8);
  EXPECT_FALSE(decode(png).has_value());
}

// Lossless WebP keeps the pixels: it hashes like the same pixels in PNG.
TEST(Decode, LosslessWebPHashesLikeItsPixels) {
  const int w = 40, h = 33;
  // Alpha is set to 255 on every pixel, so the non-premultiplied NRGBA result and the RGBA picture
  // built below hold the same bytes.
  std::vector<uint8_t> rgba(static_cast<size_t>(w * h * 4));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[static_cast<size_t>((y * w + x) * 4)];
      p[0] = static_cast<uint8_t>((x * 37 + y * 11) % 256);
      p[1] = static_cast<uint8_t>(x * 6);
      p[2] = static_cast<uint8_t>(y * 7);
      p[3] = 255;
    }
  }
  uint8_t* out = nullptr;
  const size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  ASSERT_GT(n, 0u);
  const std::string webp(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  auto p = decode(webp);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->kind, Picture::Kind::NRGBA);
  EXPECT_EQ(p->pix8, rgba);
  // An RGBA picture with the same bytes gives the hash of those pixels without going through any
  // file format.
  Picture same;
  same.kind = Picture::Kind::RGBA;
  same.width = w;
  same.height = h;
  same.pix8 = rgba;
  EXPECT_EQ(dHashImage(webp), formatDHashHex(*differenceHash(same)));
}

TEST(FormatDHashHex, SixteenLowerCaseDigits) {
  EXPECT_EQ(formatDHashHex(0), "0000000000000000");
  // 0xABC is padded with thirteen leading zeros to sixteen digits, and its letters come out lower
  // case.
  EXPECT_EQ(formatDHashHex(0xABC), "0000000000000abc");
  EXPECT_EQ(formatDHashHex(~0ull), "ffffffffffffffff");
}

}  // namespace
}  // namespace pdf::image
