/*
 * Picks a decoder by the file's leading bytes and hands it the whole file, and reads pixels back
 * out of any picture kind as one colour model. sniffFormat is the only router: decodeConfig and
 * decode each call it once and pass the same bytes to the format's size reader or decoder, so a
 * file with unknown leading bytes gets none without any decoder running. decodeConfig only reads
 * the header and does not apply the pixel cap. Picture::rgba64 turns every kind into 16-bit
 * premultiplied colour, using ycbcrToRGB16 for the YCbCr kind.
 */
#include "pdf/image/decode.h"

namespace pdf::image {

// Divides instead of multiplying so that huge dimensions cannot overflow; for a positive h, w <=
// cap / h with integer division holds exactly when w * h <= cap. With h = 10000, widths up to
// 10000 pass and 10001 is refused.
bool withinPixelCap(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxDecodedPixels / h; }

Format sniffFormat(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    return Format::PNG;
  }
  // These checks compare only fixed prefixes, and each first checks the length, so short input
  // falls through to None.
  if (b.size() >= 2 && b.substr(0, 2) == "\xff\xd8") return Format::JPEG;
  if (b.size() >= 6 && b.substr(0, 4) == "GIF8" && (b[4] == '7' || b[4] == '9') && b[5] == 'a') {
    return Format::GIF;
  }
  if (b.size() >= 4 && (b.substr(0, 4) == std::string_view("II*\0", 4) ||
                        b.substr(0, 4) == std::string_view("MM\0*", 4))) {
    return Format::TIFF;
  }
  if (b.size() >= 15 && b.substr(0, 4) == "RIFF" && b.substr(8, 7) == "WEBPVP8")
    return Format::WebP;
  return Format::None;
}

std::optional<Size> decodeConfig(std::string_view bytes) {
  switch (sniffFormat(bytes)) {
    case Format::PNG:
      return pngSize(bytes);
    case Format::JPEG:
      return jpegSize(bytes);
    case Format::GIF:
      return gifSize(bytes);
    case Format::TIFF:
      return tiffSize(bytes);
    case Format::WebP:
      return webpSize(bytes);
    case Format::None:
      break;
  }
  return std::nullopt;
}

std::optional<Picture> decode(std::string_view bytes, std::stop_token cancel) {
  switch (sniffFormat(bytes)) {
    case Format::PNG:
      return decodePNG(bytes, cancel);
    case Format::JPEG:
      return decodeJPEG(bytes, cancel);
    case Format::GIF:
      return decodeGIF(bytes, cancel);
    case Format::TIFF:
      return decodeTIFF(bytes, cancel);
    case Format::WebP:
      return decodeWebP(bytes, cancel);
    case Format::None:
      break;
  }
  return std::nullopt;
}

void ycbcrToRGB16(uint8_t y, uint8_t cb, uint8_t cr, uint32_t& r, uint32_t& g, uint32_t& b) {
  // Scales the 8-bit luma to 24 bits; channel then clamps and keeps the top 16. With y = 255 and
  // cb = cr = 128, y1 is 0xffffff and each channel comes out as 0xffff.
  const int32_t y1 = static_cast<int32_t>(y) * 0x10101;
  const int32_t cb1 = static_cast<int32_t>(cb) - 128;
  const int32_t cr1 = static_cast<int32_t>(cr) - 128;
  auto channel = [](int32_t s) -> uint32_t {
    if (s < 0) return 0;
    if (s > 0xffffff) return 0xffff;
    return static_cast<uint32_t>(s) >> 8;
  };
  r = channel(y1 + 91881 * cr1);
  g = channel(y1 - 22554 * cb1 - 46802 * cr1);
  b = channel(y1 + 116130 * cb1);
}

void Picture::rgba64(int64_t x, int64_t y, uint32_t& r, uint32_t& g, uint32_t& b,
                     uint32_t& a) const {
  // x and y are taken as lying inside the picture; nothing here checks them.
  const size_t i = static_cast<size_t>(y * width + x);
  switch (kind) {
    case Kind::RGBA:
      r = pix8[i * 4] * 0x101u;
      g = pix8[i * 4 + 1] * 0x101u;
      b = pix8[i * 4 + 2] * 0x101u;
      a = pix8[i * 4 + 3] * 0x101u;
      return;
    case Kind::NRGBA:
      a = pix8[i * 4 + 3] * 0x101u;
      // Premultiplies by the 16-bit alpha. A full 255 with alpha 128 gives a = 32896 and r = 65535
      // * 32896 / 65535 = 32896.
      r = pix8[i * 4] * 0x101u * a / 0xffff;
      g = pix8[i * 4 + 1] * 0x101u * a / 0xffff;
      b = pix8[i * 4 + 2] * 0x101u * a / 0xffff;
      return;
    case Kind::Gray:
      r = g = b = pix8[i] * 0x101u;
      a = 0xffff;
      return;
    case Kind::YCbCr: {
      // Each chroma sample covers chromaDivX by chromaDivY pixels. With both divisors 2, pixel (5,
      // 3) reads chroma row 1, column 2.
      const size_t ci = static_cast<size_t>((y / chromaDivY) * chromaWidth + x / chromaDivX);
      ycbcrToRGB16(Y[i], Cb[ci], Cr[ci], r, g, b);
      a = 0xffff;
      return;
    }
    case Kind::RGBA64:
    // Other is already stored as 16-bit premultiplied RGBA, so it is read the same way as RGBA64.
    case Kind::Other:
      r = pix16[i * 4];
      g = pix16[i * 4 + 1];
      b = pix16[i * 4 + 2];
      a = pix16[i * 4 + 3];
      return;
    case Kind::NRGBA64:
      a = pix16[i * 4 + 3];
      r = pix16[i * 4] * a / 0xffff;
      g = pix16[i * 4 + 1] * a / 0xffff;
      b = pix16[i * 4 + 2] * a / 0xffff;
      return;
    case Kind::Gray16:
      r = g = b = pix16[i];
      a = 0xffff;
      return;
  }
}

}  // namespace pdf::image
