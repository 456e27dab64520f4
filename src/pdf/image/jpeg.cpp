// JPEG files through libjpeg-turbo: grey, RGB and Adobe CMYK by scanline,
// YCbCr as its planes are stored.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/image/decode.h"

// jpeglib.h needs <cstdio> first.
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace pdf::image {

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void jpegNoMessage(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

// The library's progress hook, called before each row of blocks it reads
// from each scan and before each band of rows it gives out: a cancel that
// was asked ends the decode as an error does.
struct JpegProgress {
  jpeg_progress_mgr mgr{};
  std::stop_token cancel;
};

void jpegProgress(j_common_ptr cinfo) {
  if (reinterpret_cast<JpegProgress*>(cinfo->progress)->cancel.stop_requested()) {
    (*cinfo->err->error_exit)(cinfo);
  }
}

// Holds the decompressor; destroys it on every way out.
struct JpegReader {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  JpegProgress progress;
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

}  // namespace

std::optional<Size> jpegSize(std::string_view bytes) {
  JpegReader r;
  if (!jpegReadHeader(r, bytes)) return std::nullopt;
  return Size{r.cinfo.image_width, r.cinfo.image_height};
}

std::optional<Picture> decodeJPEG(std::string_view bytes, std::stop_token cancel) {
  JpegReader r;
  if (!jpegReadHeader(r, bytes)) return std::nullopt;
  jpeg_decompress_struct& c = r.cinfo;
  r.progress.mgr.progress_monitor = jpegProgress;
  r.progress.cancel = std::move(cancel);
  c.progress = &r.progress.mgr;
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

}  // namespace pdf::image
