#include "pdf/image/decode.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "pdf_test_images.h"
#include "support/test_support.h"

namespace pdf::image {
namespace {

const std::string kDir = PELAGRIN_TESTDATA_DIR "/imagehash/";

uint8_t shade(int64_t x, int64_t y) { return static_cast<uint8_t>((x * 7 + y * 13) % 256); }

// A grey TIFF of w x h shade() pixels, written by libtiff: in strips of
// `rowsPerStrip` rows, or in tiles of 16 x 16 when `tiled`; stored bottom
// row first when `bottomFirst`.
std::string greyTIFF(uint32_t w, uint32_t h, uint32_t rowsPerStrip, bool tiled, bool bottomFirst) {
  testsupport::TempDir dir("decode-tiff");
  const std::string path = dir.file("image.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return "";
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, bottomFirst ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT);
  // The file's row i is the picture's row i, or its row h - 1 - i.
  auto fileRow = [&](uint32_t i) { return bottomFirst ? h - 1 - i : i; };
  if (tiled) {
    constexpr uint32_t kTile = 16;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    std::vector<uint8_t> tile(kTile * kTile);
    for (uint32_t ty = 0; ty < h; ty += kTile) {
      for (uint32_t tx = 0; tx < w; tx += kTile) {
        for (uint32_t y = 0; y < kTile; ++y) {
          for (uint32_t x = 0; x < kTile; ++x) {
            tile[y * kTile + x] =
                tx + x < w && ty + y < h ? shade(tx + x, fileRow(ty + y)) : uint8_t{0};
          }
        }
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
    }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::vector<uint8_t> row(w);
    for (uint32_t i = 0; i < h; ++i) {
      for (uint32_t x = 0; x < w; ++x) row[x] = shade(x, fileRow(i));
      TIFFWriteScanline(tif, row.data(), i, 0);
    }
  }
  TIFFClose(tif);
  return testsupport::readFile(path);
}

std::string webpOf(bool lossless) {
  const int w = 40, h = 33;
  std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31);
  uint8_t* out = nullptr;
  const size_t n = lossless ? WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out)
                            : WebPEncodeRGB(rgb.data(), w, h, w * 3, 80, &out);
  std::string file(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return file;
}

// The strips, the tiles and the bottom-first rows of a TIFF are read band
// by band into the picture's rows in order.
TEST(DecodeTIFF, BandsLandInTheirRows) {
  struct Case {
    const char* name;
    uint32_t w, h, rowsPerStrip;
    bool tiled, bottomFirst;
  } cases[] = {
      {"one strip", 37, 29, 29, false, false},
      {"strips of one row", 37, 29, 1, false, false},
      {"strips of 5 rows, the last one short", 37, 41, 5, false, false},
      {"strips stored bottom row first", 37, 41, 5, false, true},
      {"tiles, the last ones cut", 37, 41, 0, true, false},
      {"tiles stored bottom row first", 37, 41, 0, true, true},
  };
  for (const Case& c : cases) {
    const std::string file = greyTIFF(c.w, c.h, c.rowsPerStrip, c.tiled, c.bottomFirst);
    ASSERT_FALSE(file.empty()) << c.name;
    std::optional<Picture> p = decode(file);
    ASSERT_TRUE(p.has_value()) << c.name;
    ASSERT_EQ(p->kind, Picture::Kind::Gray) << c.name;
    ASSERT_EQ(p->pix8.size(), static_cast<size_t>(c.w) * c.h) << c.name;
    int wrong = 0;
    for (uint32_t y = 0; y < c.h; ++y) {
      for (uint32_t x = 0; x < c.w; ++x) wrong += p->pix8[y * c.w + x] != shade(x, y);
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

// Every decoder reads its cancel: a file it decodes gives none once the
// cancel has been asked.
TEST(Decode, EachDecoderReadsItsCancel) {
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"baseline grey JPEG", testsupport::readFile(kDir + "gray.jpg")},
      {"baseline colour JPEG", testsupport::readFile(kDir + "ycbcr420.jpg")},
      {"progressive JPEG", pdftest::progressiveJPEG(64, 48, 3)},
      {"PNG", testsupport::readFile(kDir + "rgb8.png")},
      {"GIF", testsupport::readFile(kDir + "paletted.gif")},
      {"TIFF", greyTIFF(37, 41, 5, false, false)},
      {"lossy WebP", webpOf(false)},
      {"lossless WebP", webpOf(true)},
  };
  std::stop_source asked;
  asked.request_stop();
  for (const Case& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.name;
    EXPECT_TRUE(decode(c.file).has_value()) << c.name;
    EXPECT_FALSE(decode(c.file, asked.get_token()).has_value()) << c.name;
  }
}

TEST(DecodeJPEG, ProgressiveScansDecode) {
  std::optional<Picture> p = decode(pdftest::progressiveJPEG(64, 48, 3));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->kind, Picture::Kind::Gray);
  EXPECT_EQ(p->width, 64);
  EXPECT_EQ(p->height, 48);
  EXPECT_EQ(p->pix8, std::vector<uint8_t>(64 * 48, 128));
}

// A progressive JPEG of 8000 x 8000 pixels and 2,000 scans (360 KB) takes
// most of a minute to decode; asked to stop while it decodes, the decode ends within
// a row of blocks of the scan it reads.
TEST(DecodeJPEG, CancelEndsAProgressiveDecodeWithinItsScan) {
  const std::string file = pdftest::progressiveJPEG(8000, 8000, 2000);
  std::stop_source cancel;
  std::atomic<bool> ended{false};
  std::optional<Picture> p;
  std::jthread decoding([&] {
    p = decode(file, cancel.get_token());
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_FALSE(ended) << "the decode ended before it was asked to stop";
  const auto asked = std::chrono::steady_clock::now();
  cancel.request_stop();
  decoding.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  EXPECT_FALSE(p.has_value());
}

}  // namespace
}  // namespace pdf::image
