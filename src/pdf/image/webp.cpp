// WebP files through libwebp: lossless as RGBA, lossy as its YCbCr planes
// (with alpha applied when it has one).
#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "pdf/image/decode.h"

namespace pdf::image {

// Gets the header's width and height through the library; returns nothing when it cannot parse
// them.
std::optional<Size> webpSize(std::string_view bytes) {
  int w = 0, h = 0;
  if (WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h) == 0) {
    return std::nullopt;
  }
  return Size{w, h};
}

namespace {

// Decodes into the output `config` describes, handing the library the file
// a piece at a time and reading the cancel before each piece.
VP8StatusCode decodeInPieces(std::string_view bytes, WebPDecoderConfig& config,
                             const std::stop_token& cancel) {
  // An incremental decoder that writes into config.output, which the caller points at its own
  // buffers.
  WebPIDecoder* idec = WebPIDecode(nullptr, 0, &config);
  if (idec == nullptr) return VP8_STATUS_OUT_OF_MEMORY;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  VP8StatusCode st = VP8_STATUS_NOT_ENOUGH_DATA;
  // Each round hands the decoder the first `given` bytes of the same buffer, kWebPPiece more each
  // time, with the last round ending at the file's end.
  for (size_t given = 0; given < bytes.size();) {
    if (cancel.stop_requested()) {
      st = VP8_STATUS_USER_ABORT;
      break;
    }
    given = std::min(bytes.size(), given + kWebPPiece);
    st = WebPIUpdate(idec, data, given);
    // SUSPENDED means more data is wanted; OK or an error ends the feed.
    if (st != VP8_STATUS_SUSPENDED) break;
  }
  WebPIDelete(idec);
  // A decoder still suspended after the whole file means the file is truncated, and this is
  // reported as NOT_ENOUGH_DATA.
  return st == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : st;
}

}  // namespace

std::optional<Picture> decodeWebP(std::string_view bytes, std::stop_token cancel) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(data, bytes.size(), &f) != VP8_STATUS_OK) return std::nullopt;
  // Animations are refused, and the size is checked against the cap before any buffer is made.
  if (f.has_animation || !withinPixelCap(f.width, f.height)) return std::nullopt;
  Picture p;
  p.width = f.width;
  p.height = f.height;
  const size_t n = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) return std::nullopt;
  // The decoder writes into the Picture's vectors, which keep ownership of them.
  config.output.is_external_memory = 1;
  config.output.width = f.width;
  config.output.height = f.height;
  // A features format of 2 is lossless; other values take the YCbCr path.
  if (f.format == 2) {  // lossless
    p.kind = Picture::Kind::NRGBA;
    p.pix8.resize(n * 4);
    config.output.colorspace = MODE_RGBA;
    config.output.u.RGBA.rgba = p.pix8.data();
    config.output.u.RGBA.stride = f.width * 4;
    config.output.u.RGBA.size = p.pix8.size();
    const VP8StatusCode st = decodeInPieces(bytes, config, cancel);
    WebPFreeDecBuffer(&config.output);
    if (st != VP8_STATUS_OK) return std::nullopt;
    return p;
  }
  p.chromaDivX = p.chromaDivY = 2;
  // Chroma planes are half size, rounded up: a width of 5 gives 3.
  p.chromaWidth = (p.width + 1) / 2;
  p.chromaHeight = (p.height + 1) / 2;
  const size_t cn = static_cast<size_t>(p.chromaWidth) * static_cast<size_t>(p.chromaHeight);
  std::vector<uint8_t> alpha;
  p.Y.resize(n);
  p.Cb.resize(cn);
  p.Cr.resize(cn);
  if (f.has_alpha) alpha.resize(n);
  WebPYUVABuffer& yuva = config.output.u.YUVA;
  config.output.colorspace = f.has_alpha ? MODE_YUVA : MODE_YUV;
  yuva.y = p.Y.data();
  yuva.y_stride = f.width;
  yuva.y_size = p.Y.size();
  yuva.u = p.Cb.data();
  yuva.v = p.Cr.data();
  yuva.u_stride = yuva.v_stride = static_cast<int>(p.chromaWidth);
  yuva.u_size = yuva.v_size = cn;
  // The alpha plane is given only when the file has one; MODE_YUV writes none.
  yuva.a = f.has_alpha ? alpha.data() : nullptr;
  yuva.a_stride = f.has_alpha ? f.width : 0;
  yuva.a_size = alpha.size();
  const VP8StatusCode st = decodeInPieces(bytes, config, cancel);
  WebPFreeDecBuffer(&config.output);
  if (st != VP8_STATUS_OK) return std::nullopt;
  if (!f.has_alpha) {
    p.kind = Picture::Kind::YCbCr;
    return p;
  }
  // Colour with alpha: each pixel's colour, then the alpha applied.
  p.kind = Picture::Kind::Other;
  p.pix16.resize(n * 4);
  for (int64_t y = 0; y < p.height; ++y) {
    for (int64_t x = 0; x < p.width; ++x) {
      const size_t i = static_cast<size_t>(y * p.width + x);
      // Each 2×2 block shares one chroma sample: pixel (5, 3) reads chroma (2, 1).
      const size_t ci = static_cast<size_t>((y / 2) * p.chromaWidth + x / 2);
      uint32_t r = 0, g = 0, b = 0;
      ycbcrToRGB16(p.Y[i], p.Cb[ci], p.Cr[ci], r, g, b);
      const uint32_t a = alpha[i] * 0x101u;
      // Premultiplies the 16-bit colour by alpha widened from 8 bits, as the PNG palette path
      // does.
      p.pix16[i * 4] = static_cast<uint16_t>(r * a / 0xffff);
      p.pix16[i * 4 + 1] = static_cast<uint16_t>(g * a / 0xffff);
      p.pix16[i * 4 + 2] = static_cast<uint16_t>(b * a / 0xffff);
      p.pix16[i * 4 + 3] = static_cast<uint16_t>(a);
    }
  }
  // The planes are released, because this kind carries its pixels in pix16 only.
  p.Y.clear();
  p.Cb.clear();
  p.Cr.clear();
  return p;
}

}  // namespace pdf::image
