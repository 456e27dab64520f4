// TIFF files through libtiff, read as RGBA from memory.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "pdf/image/decode.h"

namespace pdf::image {

namespace {

struct TiffSource {
  std::string_view bytes;
  toff_t at = 0;
};

// Copies up to `len` bytes from the position, fewer at the end, and 0 at or past the end, where a
// seek may leave it.
tsize_t tiffRead(thandle_t h, tdata_t out, tsize_t len) {
  auto* s = static_cast<TiffSource*>(h);
  if (len <= 0 || s->at >= s->bytes.size()) return 0;
  const size_t n = std::min(static_cast<size_t>(len), static_cast<size_t>(s->bytes.size() - s->at));
  std::memcpy(out, s->bytes.data() + s->at, n);
  s->at += n;
  return static_cast<tsize_t>(n);
}
tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
// Moves the position relative to the start, the current point or the end, by `whence`, and returns
// it.
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->bytes.size() : 0;
  s->at = base + off;
  return s->at;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->bytes.size(); }
// Mapping is refused (the 'm' in openTIFF's mode already turns it off), so every read goes through
// tiffRead.
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

// Closes the library handle on every return; the callbacks own nothing that needs freeing.
struct TiffReader {
  TIFF* tif = nullptr;
  ~TiffReader() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

bool openTIFF(TiffReader& r, TiffSource& src) {
  // Handlers are process-wide in the library; the once flag sets them a single time even when
  // several threads open files.
  static std::once_flag quiet;
  // The library's messages would go to standard error.
  std::call_once(quiet, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  r.tif = TIFFClientOpen("memory.tif", "rm", &src, tiffRead, tiffWrite, tiffSeek, tiffClose,
                         tiffSize, tiffMap, tiffUnmap);
  return r.tif != nullptr;
}

// Reads the image as top-left-first 8-bit RGBA into `abgr` (w x h), in
// bands of whole strips or tiles of at least kRowBand rows, the cancel read
// before each; false when it was asked or the image does not read.
bool readRGBABands(TIFF* tif, uint32_t w, uint32_t h, std::vector<uint32_t>& abgr,
                   const std::stop_token& cancel) {
  // Sized as the library's message parameter; it receives the reason an image cannot be read as
  // RGBA.
  char message[1024] = {};
  TIFFRGBAImage img;
  if (TIFFRGBAImageOK(tif, message) == 0 || TIFFRGBAImageBegin(&img, tif, 0, message) == 0) {
    return false;
  }
  // Asks the library to hand rows top-left first, whatever the file's own orientation.
  img.req_orientation = ORIENTATION_TOPLEFT;
  uint32_t unit = 0;
  if (TIFFIsTiled(tif) != 0) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  // A tag of 0, or more rows than the image has, is clamped into 1..h.
  unit = std::clamp<uint32_t>(unit, 1, h);
  // The smallest whole number of strips or tiles that covers kRowBand rows: for a target of 100
  // rows and 16-row strips, (100 + 15) / 16 = 7 strips, so the band is 112 rows.
  const uint32_t band = unit * ((static_cast<uint32_t>(kRowBand) + unit - 1) / unit);
  // A file stored bottom row first: each band the library reads lands
  // upside down within itself, and the bands go to the bottom first.
  const bool bottomFirst =
      img.orientation == ORIENTATION_BOTRIGHT || img.orientation == ORIENTATION_BOTLEFT ||
      img.orientation == ORIENTATION_RIGHTBOT || img.orientation == ORIENTATION_LEFTBOT;
  bool ok = true;
  for (uint32_t y = 0; ok && y < h; y += band) {
    if (cancel.stop_requested()) {
      ok = false;
      break;
    }
    const uint32_t rows = std::min(band, h - y);
    img.row_offset = static_cast<int>(y);
    img.col_offset = 0;
    // For a bottom-first file the band starting at y is written at h − y − rows: with h of 300 and
    // a band of 112, the bands land at rows 188, 76 and 0.
    uint32_t* into = abgr.data() + static_cast<size_t>(bottomFirst ? h - y - rows : y) * w;
    ok = TIFFRGBAImageGet(&img, into, w, rows) != 0;
  }
  // Ends the image state after a cancel or a failure as well.
  TIFFRGBAImageEnd(&img);
  return ok;
}

}  // namespace

// Opens the data through the library and reads the first directory's width and length; a missing
// tag gives nothing.
std::optional<Size> tiffSize(std::string_view bytes) {
  TiffSource src{bytes, 0};
  TiffReader r;
  if (!openTIFF(r, src)) return std::nullopt;
  uint32_t w = 0, h = 0;
  if (TIFFGetField(r.tif, TIFFTAG_IMAGEWIDTH, &w) == 0 ||
      TIFFGetField(r.tif, TIFFTAG_IMAGELENGTH, &h) == 0) {
    return std::nullopt;
  }
  return Size{w, h};
}

std::optional<Picture> decodeTIFF(std::string_view bytes, std::stop_token cancel) {
  TiffSource src{bytes, 0};
  TiffReader r;
  if (!openTIFF(r, src)) return std::nullopt;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bps = 1, photometric = 0;
  // A missing tag leaves the value set above.
  TIFFGetField(r.tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(r.tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(r.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(r.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetField(r.tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (!withinPixelCap(w, h)) return std::nullopt;
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint32_t> abgr(n);
  if (!readRGBABands(r.tif, w, h, abgr, cancel)) return std::nullopt;
  Picture p;
  p.width = w;
  p.height = h;
  // The library gives grey as equal R, G and B, so R carries the level, already inverted for
  // min-is-white.
  const bool gray =
      spp == 1 && bps <= 8 &&
      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
  if (gray) {
    p.kind = Picture::Kind::Gray;
    p.pix8.resize(n);
    for (size_t i = 0; i < n; ++i) p.pix8[i] = static_cast<uint8_t>(TIFFGetR(abgr[i]));
    return p;
  }
  if (photometric == PHOTOMETRIC_PALETTE) {
    // Palette colours are widened to 16 bits by 0x101, and alpha along with them.
    p.kind = Picture::Kind::Other;
    p.pix16.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
      p.pix16[i * 4] = static_cast<uint16_t>(TIFFGetR(abgr[i]) * 0x101);
      p.pix16[i * 4 + 1] = static_cast<uint16_t>(TIFFGetG(abgr[i]) * 0x101);
      p.pix16[i * 4 + 2] = static_cast<uint16_t>(TIFFGetB(abgr[i]) * 0x101);
      p.pix16[i * 4 + 3] = static_cast<uint16_t>(TIFFGetA(abgr[i]) * 0x101);
    }
    return p;
  }
  // The library gives premultiplied 8-bit colour.
  p.kind = Picture::Kind::RGBA;
  p.pix8.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    // The library's macros pull each byte out of the packed ABGR word.
    p.pix8[i * 4] = static_cast<uint8_t>(TIFFGetR(abgr[i]));
    p.pix8[i * 4 + 1] = static_cast<uint8_t>(TIFFGetG(abgr[i]));
    p.pix8[i * 4 + 2] = static_cast<uint8_t>(TIFFGetB(abgr[i]));
    p.pix8[i * 4 + 3] = static_cast<uint8_t>(TIFFGetA(abgr[i]));
  }
  return p;
}

}  // namespace pdf::image
