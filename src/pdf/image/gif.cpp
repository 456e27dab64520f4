// GIF files through giflib: the first frame.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "pdf/image/decode.h"

namespace pdf::image {

namespace {

struct GifSource {
  std::string_view bytes;
  size_t at = 0;
};

// Hands giflib at most the bytes that are left and reports how many it copied, so at the end of
// the data giflib sees a short read. A negative length is treated as zero. at never passes the
// size, so the subtraction cannot wrap.
int gifRead(GifFileType* gif, GifByteType* out, int len) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(len < 0 ? 0 : len), src->bytes.size() - src->at);
  std::memcpy(out, src->bytes.data() + src->at, n);
  src->at += n;
  return static_cast<int>(n);
}

// Closes the giflib handle on every return path of decodeGIF.
struct GifReader {
  GifFileType* gif = nullptr;
  ~GifReader() {
    if (gif != nullptr) DGifCloseFile(gif, nullptr);
  }
};

}  // namespace

std::optional<Size> gifSize(std::string_view bytes) {
  // Reads the logical screen size at offsets 6 and 8, little-endian. decodeGIF returns the first
  // frame at its own size, which can be smaller than this.
  if (bytes.size() < 10) return std::nullopt;
  auto le16 = [&](size_t at) {
    return static_cast<int64_t>(static_cast<uint8_t>(bytes[at]) |
                                (static_cast<uint8_t>(bytes[at + 1]) << 8));
  };
  return Size{le16(6), le16(8)};
}

std::optional<Picture> decodeGIF(std::string_view bytes, std::stop_token cancel) {
  GifSource src{bytes, 0};
  GifReader r;
  int err = 0;
  r.gif = DGifOpen(&src, gifRead, &err);
  if (r.gif == nullptr) return std::nullopt;
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(r.gif, &type) == GIF_ERROR) return std::nullopt;
    // The file ended before any image, so there is no frame to return.
    if (type == TERMINATE_RECORD_TYPE) return std::nullopt;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(r.gif, &code, &ext) == GIF_ERROR) return std::nullopt;
      // Only the last graphics control block before the image counts. ext[0] is the block's
      // length, bit 0 of ext[1] turns transparency on, and ext[4] is the transparent index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        transparent = (ext[1] & 1) != 0 ? ext[4] : -1;
      }
      while (ext != nullptr) {
        if (DGifGetExtensionNext(r.gif, &ext) == GIF_ERROR) return std::nullopt;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(r.gif) == GIF_ERROR) return std::nullopt;
    const GifImageDesc& d = r.gif->Image;
    // The frame has to fit inside the logical screen and within the pixel cap before its index
    // buffer is allocated.
    if (d.Left < 0 || d.Top < 0 || d.Left + d.Width > r.gif->SWidth ||
        d.Top + d.Height > r.gif->SHeight || !withinPixelCap(d.Width, d.Height)) {
      return std::nullopt;
    }
    // A local colour table wins over the global one; without either, the frame cannot be coloured.
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : r.gif->SColorMap;
    if (map == nullptr) return std::nullopt;
    const size_t w = static_cast<size_t>(d.Width);
    const size_t h = static_cast<size_t>(d.Height);
    std::vector<uint8_t> idx(w * h);
    // The rows in the order the file stores them (an interlaced one in four
    // passes), the cancel read once per band.
    static constexpr size_t kStart[4] = {0, 4, 2, 1};
    static constexpr size_t kStep[4] = {8, 8, 4, 2};
    // With height 10, an interlaced frame is read in the order rows 0 and 8, then 4, then 2 and 6,
    // then 1, 3, 5, 7 and 9.
    const int passes = d.Interlace ? 4 : 1;
    size_t read = 0;
    for (int pass = 0; pass < passes; ++pass) {
      const size_t start = d.Interlace ? kStart[pass] : 0;
      const size_t step = d.Interlace ? kStep[pass] : 1;
      for (size_t y = start; y < h; y += step) {
        // read counts rows in file order across all passes, so cancel is checked at rows 0, 16, 32
        // and so on of that order.
        if (read++ % static_cast<size_t>(kRowBand) == 0 && cancel.stop_requested()) {
          return std::nullopt;
        }
        if (DGifGetLine(r.gif, &idx[y * w], static_cast<int>(w)) == GIF_ERROR) return std::nullopt;
      }
    }
    Picture p;
    p.kind = Picture::Kind::Other;
    p.width = static_cast<int64_t>(w);
    p.height = static_cast<int64_t>(h);
    p.pix16.resize(w * h * 4);
    for (size_t i = 0; i < w * h; ++i) {
      const int c = idx[i];
      // An index past the colour table refuses the whole picture instead of reading past Colors.
      if (c >= map->ColorCount) return std::nullopt;
      uint16_t* o = &p.pix16[i * 4];
      if (c == transparent) {
        // A transparent pixel is all zero, which is the premultiplied form that the Other kind
        // expects.
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      o[0] = static_cast<uint16_t>(map->Colors[c].Red * 0x101);
      o[1] = static_cast<uint16_t>(map->Colors[c].Green * 0x101);
      o[2] = static_cast<uint16_t>(map->Colors[c].Blue * 0x101);
      o[3] = 0xffff;
    }
    // Only the first image descriptor is decoded; later frames are never read.
    return p;
  }
}

}  // namespace pdf::image
