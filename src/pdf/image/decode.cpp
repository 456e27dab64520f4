#include "pdf/image/decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>

// clang-format off
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

namespace pdf::image {

namespace {

bool withinPixelCap(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxDecodedPixels / h; }

uint32_t be32(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3]));
}

// ---- JPEG -------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void jpegNoMessage(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

// Holds the decompressor; destroys it on every way out.
struct JpegReader {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  bool created = false;
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// The header of the file into r.cinfo; false when it cannot be read. No
// object with a destructor lives between setjmp and the library calls.
bool jpegReadHeader(JpegReader& r, std::string_view bytes) {
  r.cinfo.err = jpeg_std_error(&r.err.mgr);
  r.err.mgr.error_exit = jpegErrorExit;
  r.err.mgr.emit_message = jpegNoMessage;
  r.err.mgr.output_message = jpegNoOutput;
  if (setjmp(r.err.jump)) return false;
  jpeg_create_decompress(&r.cinfo);
  r.created = true;
  jpeg_mem_src(&r.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&r.cinfo, TRUE);
  return true;
}

// Luma and chroma sampling as the YCbCr picture keeps it; false for a
// layout without a picture form.
bool jpegChromaLayout(const jpeg_decompress_struct& c, int& divX, int& divY) {
  const jpeg_component_info* comp = c.comp_info;
  if (comp[1].h_samp_factor != 1 || comp[1].v_samp_factor != 1 || comp[2].h_samp_factor != 1 ||
      comp[2].v_samp_factor != 1) {
    return false;
  }
  const int h = comp[0].h_samp_factor;
  const int v = comp[0].v_samp_factor;
  const bool known = (h == 1 && v == 1) || (h == 1 && v == 2) || (h == 2 && v == 1) ||
                     (h == 2 && v == 2) || (h == 4 && v == 1) || (h == 4 && v == 2);
  if (!known) return false;
  divX = h;
  divY = v;
  return true;
}

// One pass's rows of each component, each row as wide as its blocks.
struct RawRows {
  std::vector<uint8_t> buf[3];
  std::vector<JSAMPROW> rows[3];
  JSAMPARRAY arrays[3] = {};
};

// Sized from the header, before decompression starts.
void jpegSizeRawRows(const jpeg_decompress_struct& c, RawRows& rr) {
  for (int i = 0; i < 3; ++i) {
    const jpeg_component_info& comp = c.comp_info[i];
    const size_t stride = static_cast<size_t>(comp.width_in_blocks) * DCTSIZE;
    const size_t n = static_cast<size_t>(comp.v_samp_factor) * DCTSIZE;
    rr.buf[i].assign(stride * n, 0);
    rr.rows[i].resize(n);
    for (size_t k = 0; k < n; ++k) rr.rows[i][k] = rr.buf[i].data() + k * stride;
    rr.arrays[i] = rr.rows[i].data();
  }
}

// The Y, Cb and Cr planes as stored, without upsampling.
bool jpegReadRaw(JpegReader& r, RawRows& rr, Picture& p) {
  jpeg_decompress_struct& c = r.cinfo;
  if (setjmp(r.err.jump)) return false;
  c.raw_data_out = TRUE;
  c.dct_method = JDCT_ISLOW;
  c.out_color_space = JCS_YCbCr;
  jpeg_start_decompress(&c);
  const size_t maxV = static_cast<size_t>(c.max_v_samp_factor);
  const size_t rowsPerPass = maxV * DCTSIZE;
  std::vector<uint8_t>* const planes[3] = {&p.Y, &p.Cb, &p.Cr};
  const size_t planeW[3] = {static_cast<size_t>(p.width), static_cast<size_t>(p.chromaWidth),
                            static_cast<size_t>(p.chromaWidth)};
  const size_t planeH[3] = {static_cast<size_t>(p.height), static_cast<size_t>(p.chromaHeight),
                            static_cast<size_t>(p.chromaHeight)};
  size_t lumaRow = 0;
  while (c.output_scanline < c.output_height) {
    if (jpeg_read_raw_data(&c, rr.arrays, static_cast<JDIMENSION>(rowsPerPass)) == 0) return false;
    for (int i = 0; i < 3; ++i) {
      const size_t v = static_cast<size_t>(c.comp_info[i].v_samp_factor);
      const size_t first = lumaRow * v / maxV;
      for (size_t k = 0; k < v * DCTSIZE; ++k) {
        const size_t y = first + k;
        if (y >= planeH[i]) break;
        std::memcpy(planes[i]->data() + y * planeW[i], rr.rows[i][k], planeW[i]);
      }
    }
    lumaRow += rowsPerPass;
  }
  jpeg_finish_decompress(&c);
  return true;
}

// Grey, RGB or CMYK scanlines into `out` (`comps` bytes a pixel).
bool jpegReadScanlines(JpegReader& r, J_COLOR_SPACE space, int comps, std::vector<uint8_t>& out) {
  jpeg_decompress_struct& c = r.cinfo;
  if (setjmp(r.err.jump)) return false;
  c.out_color_space = space;
  c.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&c);
  if (c.output_components != comps) return false;
  const size_t stride = static_cast<size_t>(c.output_width) * static_cast<size_t>(comps);
  out.assign(stride * c.output_height, 0);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = out.data() + static_cast<size_t>(c.output_scanline) * stride;
    if (jpeg_read_scanlines(&c, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(&c);
  return true;
}

std::optional<Picture> decodeJPEG(std::string_view bytes) {
  JpegReader r;
  if (!jpegReadHeader(r, bytes)) return std::nullopt;
  jpeg_decompress_struct& c = r.cinfo;
  Picture p;
  p.width = c.image_width;
  p.height = c.image_height;
  if (!withinPixelCap(p.width, p.height)) return std::nullopt;
  const size_t n = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
  if (c.num_components == 1) {
    p.kind = Picture::Kind::Gray;
    if (!jpegReadScanlines(r, JCS_GRAYSCALE, 1, p.pix8)) return std::nullopt;
    return p;
  }
  if (c.num_components == 3 && c.jpeg_color_space == JCS_RGB) {
    std::vector<uint8_t> rgb;
    if (!jpegReadScanlines(r, JCS_RGB, 3, rgb)) return std::nullopt;
    p.kind = Picture::Kind::RGBA;
    p.pix8.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
      std::memcpy(&p.pix8[i * 4], &rgb[i * 3], 3);
      p.pix8[i * 4 + 3] = 255;
    }
    return p;
  }
  if (c.num_components == 3) {
    p.kind = Picture::Kind::YCbCr;
    if (!jpegChromaLayout(c, p.chromaDivX, p.chromaDivY)) return std::nullopt;
    p.chromaWidth = (p.width + p.chromaDivX - 1) / p.chromaDivX;
    p.chromaHeight = (p.height + p.chromaDivY - 1) / p.chromaDivY;
    p.Y.assign(n, 0);
    const size_t cn = static_cast<size_t>(p.chromaWidth) * static_cast<size_t>(p.chromaHeight);
    p.Cb.assign(cn, 0);
    p.Cr.assign(cn, 0);
    RawRows rr;
    jpegSizeRawRows(c, rr);
    if (!jpegReadRaw(r, rr, p)) return std::nullopt;
    return p;
  }
  if (c.num_components == 4 && c.saw_Adobe_marker) {
    // Adobe's files store CMYK inverted.
    std::vector<uint8_t> cmyk;
    if (!jpegReadScanlines(r, JCS_CMYK, 4, cmyk)) return std::nullopt;
    p.kind = Picture::Kind::Other;
    p.pix16.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t k = 255u - cmyk[i * 4 + 3];
      const uint32_t w = 0xffff - k * 0x101;
      for (int ch = 0; ch < 3; ++ch) {
        const uint32_t v = 255u - cmyk[i * 4 + ch];
        p.pix16[i * 4 + ch] = static_cast<uint16_t>((0xffff - v * 0x101) * w / 0xffff);
      }
      p.pix16[i * 4 + 3] = 0xffff;
    }
    return p;
  }
  return std::nullopt;
}

// ---- PNG --------------------------------------------------------------

struct PngSource {
  std::string_view bytes;
  size_t at = 0;
};

void pngRead(png_structp png, png_bytep out, png_size_t len) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->bytes.size() - src->at < len) png_error(png, "short read");
  std::memcpy(out, src->bytes.data() + src->at, len);
  src->at += len;
}
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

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
  size_t rowBytes = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> paletteAlpha;
};

bool pngReadLayout(PngReader& r, PngSource& src, PngLayout& l) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &src, pngRead);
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
    png_set_packing(r.png);
  } else {
    if (l.depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (l.trns) png_set_tRNS_to_alpha(r.png);
    if (l.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ||
        (l.colorType == PNG_COLOR_TYPE_GRAY && l.trns)) {
      png_set_gray_to_rgb(r.png);
    }
  }
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  l.channels = png_get_channels(r.png, r.info);
  l.rowBytes = png_get_rowbytes(r.png, r.info);
  return true;
}

bool pngReadRows(PngReader& r, std::vector<uint8_t>& data, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_image(r.png, rows.data());
  (void)data;
  return true;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

std::optional<Picture> decodePNG(std::string_view bytes) {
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
  if (!pngReadRows(r, data, rows)) return std::nullopt;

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
        cr = l.palette[idx].red * 0x101u;
        cg = l.palette[idx].green * 0x101u;
        cb = l.palette[idx].blue * 0x101u;
        if (idx < l.paletteAlpha.size()) {
          a = l.paletteAlpha[idx] * 0x101u;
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
      p.pix8 = std::move(data);
      p.pix8.resize(n);
    }
    return p;
  }
  if (l.channels != 3 && l.channels != 4) return std::nullopt;
  const bool alpha = l.channels == 4;
  if (wide) {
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

// ---- GIF --------------------------------------------------------------

struct GifSource {
  std::string_view bytes;
  size_t at = 0;
};

int gifRead(GifFileType* gif, GifByteType* out, int len) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(len < 0 ? 0 : len), src->bytes.size() - src->at);
  std::memcpy(out, src->bytes.data() + src->at, n);
  src->at += n;
  return static_cast<int>(n);
}

struct GifReader {
  GifFileType* gif = nullptr;
  ~GifReader() {
    if (gif != nullptr) DGifCloseFile(gif, nullptr);
  }
};

// The first frame, at the frame's own size.
std::optional<Picture> decodeGIF(std::string_view bytes) {
  GifSource src{bytes, 0};
  GifReader r;
  int err = 0;
  r.gif = DGifOpen(&src, gifRead, &err);
  if (r.gif == nullptr) return std::nullopt;
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(r.gif, &type) == GIF_ERROR) return std::nullopt;
    if (type == TERMINATE_RECORD_TYPE) return std::nullopt;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(r.gif, &code, &ext) == GIF_ERROR) return std::nullopt;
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
    if (d.Left < 0 || d.Top < 0 || d.Left + d.Width > r.gif->SWidth ||
        d.Top + d.Height > r.gif->SHeight || !withinPixelCap(d.Width, d.Height)) {
      return std::nullopt;
    }
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : r.gif->SColorMap;
    if (map == nullptr) return std::nullopt;
    const size_t w = static_cast<size_t>(d.Width);
    const size_t h = static_cast<size_t>(d.Height);
    std::vector<uint8_t> idx(w * h);
    if (d.Interlace) {
      static constexpr size_t kStart[4] = {0, 4, 2, 1};
      static constexpr size_t kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (size_t y = kStart[pass]; y < h; y += kStep[pass]) {
          if (DGifGetLine(r.gif, &idx[y * w], static_cast<int>(w)) == GIF_ERROR)
            return std::nullopt;
        }
      }
    } else {
      for (size_t y = 0; y < h; ++y) {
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
      if (c >= map->ColorCount) return std::nullopt;
      uint16_t* o = &p.pix16[i * 4];
      if (c == transparent) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      o[0] = static_cast<uint16_t>(map->Colors[c].Red * 0x101);
      o[1] = static_cast<uint16_t>(map->Colors[c].Green * 0x101);
      o[2] = static_cast<uint16_t>(map->Colors[c].Blue * 0x101);
      o[3] = 0xffff;
    }
    return p;
  }
}

// ---- TIFF -------------------------------------------------------------

struct TiffSource {
  std::string_view bytes;
  toff_t at = 0;
};

tsize_t tiffRead(thandle_t h, tdata_t out, tsize_t len) {
  auto* s = static_cast<TiffSource*>(h);
  if (len <= 0 || s->at >= s->bytes.size()) return 0;
  const size_t n = std::min(static_cast<size_t>(len), static_cast<size_t>(s->bytes.size() - s->at));
  std::memcpy(out, s->bytes.data() + s->at, n);
  s->at += n;
  return static_cast<tsize_t>(n);
}
tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->bytes.size() : 0;
  s->at = base + off;
  return s->at;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->bytes.size(); }
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

struct TiffReader {
  TIFF* tif = nullptr;
  ~TiffReader() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

bool openTIFF(TiffReader& r, TiffSource& src) {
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

std::optional<Picture> decodeTIFF(std::string_view bytes) {
  TiffSource src{bytes, 0};
  TiffReader r;
  if (!openTIFF(r, src)) return std::nullopt;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bps = 1, photometric = 0;
  TIFFGetField(r.tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(r.tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(r.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(r.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetField(r.tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (!withinPixelCap(w, h)) return std::nullopt;
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint32_t> abgr(n);
  if (TIFFReadRGBAImageOriented(r.tif, w, h, abgr.data(), ORIENTATION_TOPLEFT, 0) == 0) {
    return std::nullopt;
  }
  Picture p;
  p.width = w;
  p.height = h;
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
    p.pix8[i * 4] = static_cast<uint8_t>(TIFFGetR(abgr[i]));
    p.pix8[i * 4 + 1] = static_cast<uint8_t>(TIFFGetG(abgr[i]));
    p.pix8[i * 4 + 2] = static_cast<uint8_t>(TIFFGetB(abgr[i]));
    p.pix8[i * 4 + 3] = static_cast<uint8_t>(TIFFGetA(abgr[i]));
  }
  return p;
}

// ---- WebP -------------------------------------------------------------

std::optional<Picture> decodeWebP(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(data, bytes.size(), &f) != VP8_STATUS_OK) return std::nullopt;
  if (f.has_animation || !withinPixelCap(f.width, f.height)) return std::nullopt;
  Picture p;
  p.width = f.width;
  p.height = f.height;
  const size_t n = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
  if (f.format == 2) {  // lossless
    p.kind = Picture::Kind::NRGBA;
    p.pix8.resize(n * 4);
    if (WebPDecodeRGBAInto(data, bytes.size(), p.pix8.data(), p.pix8.size(),
                           static_cast<int>(f.width * 4)) == nullptr) {
      return std::nullopt;
    }
    return p;
  }
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) return std::nullopt;
  p.chromaDivX = p.chromaDivY = 2;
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
  config.output.is_external_memory = 1;
  config.output.width = f.width;
  config.output.height = f.height;
  yuva.y = p.Y.data();
  yuva.y_stride = f.width;
  yuva.y_size = p.Y.size();
  yuva.u = p.Cb.data();
  yuva.v = p.Cr.data();
  yuva.u_stride = yuva.v_stride = static_cast<int>(p.chromaWidth);
  yuva.u_size = yuva.v_size = cn;
  yuva.a = f.has_alpha ? alpha.data() : nullptr;
  yuva.a_stride = f.has_alpha ? f.width : 0;
  yuva.a_size = alpha.size();
  const VP8StatusCode st = WebPDecode(data, bytes.size(), &config);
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
      const size_t ci = static_cast<size_t>((y / 2) * p.chromaWidth + x / 2);
      uint32_t r = 0, g = 0, b = 0;
      ycbcrToRGB16(p.Y[i], p.Cb[ci], p.Cr[ci], r, g, b);
      const uint32_t a = alpha[i] * 0x101u;
      p.pix16[i * 4] = static_cast<uint16_t>(r * a / 0xffff);
      p.pix16[i * 4 + 1] = static_cast<uint16_t>(g * a / 0xffff);
      p.pix16[i * 4 + 2] = static_cast<uint16_t>(b * a / 0xffff);
      p.pix16[i * 4 + 3] = static_cast<uint16_t>(a);
    }
  }
  p.Y.clear();
  p.Cb.clear();
  p.Cr.clear();
  return p;
}

}  // namespace

Format sniffFormat(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    return Format::PNG;
  }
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
    case Format::PNG: {
      if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
      const uint32_t w = be32(bytes, 16), h = be32(bytes, 20);
      if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
      return Size{w, h};
    }
    case Format::JPEG: {
      JpegReader r;
      if (!jpegReadHeader(r, bytes)) return std::nullopt;
      return Size{r.cinfo.image_width, r.cinfo.image_height};
    }
    case Format::GIF: {
      if (bytes.size() < 10) return std::nullopt;
      auto le16 = [&](size_t at) {
        return static_cast<int64_t>(static_cast<uint8_t>(bytes[at]) |
                                    (static_cast<uint8_t>(bytes[at + 1]) << 8));
      };
      return Size{le16(6), le16(8)};
    }
    case Format::TIFF: {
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
    case Format::WebP: {
      int w = 0, h = 0;
      if (WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h) == 0) {
        return std::nullopt;
      }
      return Size{w, h};
    }
    case Format::None:
      break;
  }
  return std::nullopt;
}

std::optional<Picture> decode(std::string_view bytes) {
  switch (sniffFormat(bytes)) {
    case Format::PNG:
      return decodePNG(bytes);
    case Format::JPEG:
      return decodeJPEG(bytes);
    case Format::GIF:
      return decodeGIF(bytes);
    case Format::TIFF:
      return decodeTIFF(bytes);
    case Format::WebP:
      return decodeWebP(bytes);
    case Format::None:
      break;
  }
  return std::nullopt;
}

void ycbcrToRGB16(uint8_t y, uint8_t cb, uint8_t cr, uint32_t& r, uint32_t& g, uint32_t& b) {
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
      r = pix8[i * 4] * 0x101u * a / 0xffff;
      g = pix8[i * 4 + 1] * 0x101u * a / 0xffff;
      b = pix8[i * 4 + 2] * 0x101u * a / 0xffff;
      return;
    case Kind::Gray:
      r = g = b = pix8[i] * 0x101u;
      a = 0xffff;
      return;
    case Kind::YCbCr: {
      const size_t ci = static_cast<size_t>((y / chromaDivY) * chromaWidth + x / chromaDivX);
      ycbcrToRGB16(Y[i], Cb[ci], Cr[ci], r, g, b);
      a = 0xffff;
      return;
    }
    case Kind::RGBA64:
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
