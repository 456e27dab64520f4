// PNG files through libpng: grey, RGB and RGBA at 8 or 16 bits, palettes
// with their transparency.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/image/decode.h"

namespace pdf::image {

namespace {

// Reads four bytes from `at` as a big-endian unsigned value, so 00 00 01 00 gives 256; the caller
// keeps at + 3 inside the string, as pngSize does by asking for 24 bytes.
uint32_t be32(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3]));
}

struct PngSource {
  std::string_view bytes;
  size_t at = 0;
};

// libpng's read callback. `at` only grows by lengths that passed the check, so the subtraction
// cannot wrap; a read past the end goes through png_error to pngError and back to the caller's
// setjmp.
void pngRead(png_structp png, png_bytep out, png_size_t len) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->bytes.size() - src->at < len) png_error(png, "short read");
  std::memcpy(out, src->bytes.data() + src->at, len);
  src->at += len;
}
// libpng's error handler must not return, so it jumps to the setjmp of whichever of pngReadLayout
// or pngReadRows is running; the message is dropped.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Every return of decodePNG frees whichever structs were made, passing no info pointer when that
// creation failed.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// What the PNG header says about the pixels, read before any allocation.
struct PngLayout {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  bool trns = false;
  int channels = 0;  // after the transforms set
  int passes = 1;    // of an interlaced file, 7
  size_t rowBytes = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> paletteAlpha;
};

// Records size, palette and transparency, then sets transforms so rows come out as one byte per
// palette index or as 8/16-bit grey, RGB or RGBA; false on a libpng error or a size over the cap,
// which is checked before decodePNG allocates.
bool pngReadLayout(PngReader& r, PngSource& src, PngLayout& l) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &src, pngRead);
  // Raises libpng's width and height limits to the PNG maximum of 0x7fffffff, leaving the size
  // decision to withinPixelCap.
  png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
  png_read_info(r.png, r.info);
  l.width = png_get_image_width(r.png, r.info);
  l.height = png_get_image_height(r.png, r.info);
  l.depth = png_get_bit_depth(r.png, r.info);
  l.colorType = png_get_color_type(r.png, r.info);
  l.trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  if (!withinPixelCap(l.width, l.height)) return false;
  if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp pal = nullptr;
    int n = 0;
    if (png_get_PLTE(r.png, r.info, &pal, &n) != 0) l.palette.assign(pal, pal + n);
    if (l.trns) {
      png_bytep alpha = nullptr;
      int na = 0;
      png_color_16p unused = nullptr;
      png_get_tRNS(r.png, r.info, &alpha, &na, &unused);
      if (alpha != nullptr) l.paletteAlpha.assign(alpha, alpha + na);
    }
    // Spreads 1, 2 and 4-bit indices to one byte each, so data[i] in decodePNG is pixel i's index.
    png_set_packing(r.png);
  } else {
    if (l.depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (l.trns) png_set_tRNS_to_alpha(r.png);
    // Grey with alpha, or grey that gained alpha from tRNS, becomes RGBA, so the rows end up with
    // 1, 3 or 4 channels.
    if (l.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ||
        (l.colorType == PNG_COLOR_TYPE_GRAY && l.trns)) {
      png_set_gray_to_rgb(r.png);
    }
  }
  // This is 7 for an Adam7 file and 1 otherwise; pngReadRows reads every row once per pass into
  // the same buffer.
  l.passes = png_set_interlace_handling(r.png);
  // Needed so that channels and rowBytes describe the transformed rows.
  png_read_update_info(r.png, r.info);
  l.channels = png_get_channels(r.png, r.info);
  l.rowBytes = png_get_rowbytes(r.png, r.info);
  return true;
}

// Every row of every pass, the cancel read once per band; false when it was
// asked or the rows do not decode.
bool pngReadRows(PngReader& r, const PngLayout& l, std::vector<png_bytep>& rows,
                 const std::stop_token& cancel) {
  // A fresh jump target, because pngReadLayout's frame has returned.
  if (setjmp(png_jmpbuf(r.png))) return false;
  for (int pass = 0; pass < l.passes; ++pass) {
    for (png_uint_32 y = 0; y < l.height; ++y) {
      // The cancel is read at rows 0, kRowBand, 2 × kRowBand and so on, in each pass.
      if (y % kRowBand == 0 && cancel.stop_requested()) return false;
      png_read_row(r.png, rows[y], nullptr);
    }
  }
  return true;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

// Reads width and height straight from the IHDR fields at bytes 16 and 20, without libpng; the
// chunk type must sit at bytes 12 to 15, and zero or values over 2^31-1 give nothing.
std::optional<Size> pngSize(std::string_view bytes) {
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  const uint32_t w = be32(bytes, 16), h = be32(bytes, 20);
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
  return Size{w, h};
}

std::optional<Picture> decodePNG(std::string_view bytes, std::stop_token cancel) {
  PngReader r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (r.png == nullptr) return std::nullopt;
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) return std::nullopt;
  PngSource src{bytes, 0};
  PngLayout l;
  if (!pngReadLayout(r, src, l)) return std::nullopt;
  std::vector<uint8_t> data(l.rowBytes * l.height);
  std::vector<png_bytep> rows(l.height);
  for (png_uint_32 y = 0; y < l.height; ++y) rows[y] = data.data() + y * l.rowBytes;
  if (!pngReadRows(r, l, rows, cancel)) return std::nullopt;

  Picture p;
  p.width = l.width;
  p.height = l.height;
  const size_t n = static_cast<size_t>(l.width) * l.height;
  const bool wide = l.depth == 16;
  if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
    // Indices past the palette read as opaque black.
    p.kind = Picture::Kind::Other;
    p.pix16.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
      const size_t idx = data[i];
      uint32_t cr = 0, cg = 0, cb = 0, a = 0xffff;
      if (idx < l.palette.size()) {
        // Multiplying by 0x101 widens 8 bits to 16: 0xAB becomes 0xABAB, and 255 becomes 65535.
        cr = l.palette[idx].red * 0x101u;
        cg = l.palette[idx].green * 0x101u;
        cb = l.palette[idx].blue * 0x101u;
        if (idx < l.paletteAlpha.size()) {
          a = l.paletteAlpha[idx] * 0x101u;
          // Premultiplies by alpha: red 200 with alpha 128 gives 51400 × 32896 / 65535 = 25800,
          // and the product stays under 2^32.
          cr = cr * a / 0xffff;
          cg = cg * a / 0xffff;
          cb = cb * a / 0xffff;
        }
      }
      uint16_t* o = &p.pix16[i * 4];
      o[0] = static_cast<uint16_t>(cr);
      o[1] = static_cast<uint16_t>(cg);
      o[2] = static_cast<uint16_t>(cb);
      o[3] = static_cast<uint16_t>(a);
    }
    return p;
  }
  if (l.channels == 1) {
    if (wide) {
      p.kind = Picture::Kind::Gray16;
      p.pix16.resize(n);
      for (size_t i = 0; i < n; ++i) p.pix16[i] = be16(&data[i * 2]);
    } else {
      p.kind = Picture::Kind::Gray;
      // At 8-bit grey a row is width bytes, so the moved buffer already holds n samples.
      p.pix8 = std::move(data);
      p.pix8.resize(n);
    }
    return p;
  }
  if (l.channels != 3 && l.channels != 4) return std::nullopt;
  const bool alpha = l.channels == 4;
  if (wide) {
    // With alpha the colour stays unmultiplied (NRGBA64); without it, alpha is set opaque.
    p.kind = alpha ? Picture::Kind::NRGBA64 : Picture::Kind::RGBA64;
    p.pix16.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* s = &data[i * l.channels * 2];
      for (int ch = 0; ch < 3; ++ch) p.pix16[i * 4 + ch] = be16(s + ch * 2);
      p.pix16[i * 4 + 3] = alpha ? be16(s + 6) : 0xffff;
    }
  } else {
    p.kind = alpha ? Picture::Kind::NRGBA : Picture::Kind::RGBA;
    if (alpha) {
      // 8-bit RGBA rows are already 4 bytes per pixel, so the buffer is moved as it is.
      p.pix8 = std::move(data);
      p.pix8.resize(n * 4);
    } else {
      p.pix8.resize(n * 4);
      for (size_t i = 0; i < n; ++i) {
        std::memcpy(&p.pix8[i * 4], &data[i * 3], 3);
        p.pix8[i * 4 + 3] = 255;
      }
    }
  }
  return p;
}

}  // namespace pdf::image
