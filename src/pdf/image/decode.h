// Decoding of the image files that PDF documents carry (JPEG, PNG, GIF, TIFF,
// WebP) into the pixel kinds the difference hash works on, and the reading
// of an image file's dimensions from its header.
//
// Every decoder reads the dimensions first and refuses an image of more than
// kMaxDecodedPixels pixels before it allocates the pixels, and reads its
// `cancel` inside its loops, once per scan and per band of rows (a WebP
// file, whose library has no such loop, once per kWebPPiece of its bytes):
// a decode whose cancel is asked gives up at once with none, so that
// nothing of a document outlives its answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace pdf::image {

// The most pixels an image may have to be decoded.
inline constexpr int64_t kMaxDecodedPixels = 100'000'000;
// The rows a decoder reads between two looks at its cancel.
inline constexpr int64_t kRowBand = 16;
// The bytes of a WebP file handed to its library between two looks.
inline constexpr size_t kWebPPiece = 4096;

enum class Format { None, JPEG, PNG, GIF, TIFF, WebP };

// The format by the file's leading bytes.
Format sniffFormat(std::string_view bytes);

struct Size {
  int64_t width = 0;
  int64_t height = 0;
};

// The dimensions in the file's header; none for another format or an
// unreadable header.
std::optional<Size> decodeConfig(std::string_view bytes);

// A decoded image, in the form its decoder gives it.
struct Picture {
  enum class Kind {
    RGBA,     // 8-bit, alpha premultiplied (opaque images)
    NRGBA,    // 8-bit, alpha not premultiplied
    Gray,     // 8-bit grey
    YCbCr,    // 8-bit planes, the chroma planes subsampled
    RGBA64,   // 16-bit, alpha premultiplied
    NRGBA64,  // 16-bit, alpha not premultiplied
    Gray16,   // 16-bit grey
    Other,    // any other colour model, as 16-bit premultiplied RGBA
  };
  Kind kind = Kind::RGBA;
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> pix8;    // RGBA, NRGBA: 4 per pixel; Gray: 1
  std::vector<uint16_t> pix16;  // RGBA64, NRGBA64, Other: 4 per pixel; Gray16: 1
  // YCbCr: Y has width x height samples; Cb and Cr chromaWidth x
  // chromaHeight, one chroma sample covering chromaDivX x chromaDivY pixels.
  std::vector<uint8_t> Y, Cb, Cr;
  int64_t chromaWidth = 0;
  int64_t chromaHeight = 0;
  int chromaDivX = 1;
  int chromaDivY = 1;

  // The 16-bit premultiplied colour of pixel (x, y) by the picture's colour
  // model.
  void rgba64(int64_t x, int64_t y, uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) const;
};

// The 16-bit colour of an 8-bit YCbCr sample.
void ycbcrToRGB16(uint8_t y, uint8_t cb, uint8_t cr, uint32_t& r, uint32_t& g, uint32_t& b);

// Decodes the file with the decoder of its format; none for another format,
// a damaged file, one of more than kMaxDecodedPixels pixels, or once
// `cancel` is asked (a default token is never).
std::optional<Picture> decode(std::string_view bytes, std::stop_token cancel = {});

// The decoders, one file each (jpeg.cpp, png.cpp, gif.cpp, tiff.cpp,
// webp.cpp): the dimensions in a header of their format, and the picture.
// decodeConfig and decode pick one by sniffFormat.
std::optional<Size> jpegSize(std::string_view bytes);
// A progressive file's scans each pass over the whole image: the cancel is
// read before each row of blocks of every scan.
std::optional<Picture> decodeJPEG(std::string_view bytes, std::stop_token cancel = {});
std::optional<Size> pngSize(std::string_view bytes);
std::optional<Picture> decodePNG(std::string_view bytes, std::stop_token cancel = {});
std::optional<Size> gifSize(std::string_view bytes);
// The first frame, at the frame's own size.
std::optional<Picture> decodeGIF(std::string_view bytes, std::stop_token cancel = {});
std::optional<Size> tiffSize(std::string_view bytes);
// Read in bands of whole strips or tiles (at least kRowBand rows).
std::optional<Picture> decodeTIFF(std::string_view bytes, std::stop_token cancel = {});
std::optional<Size> webpSize(std::string_view bytes);
std::optional<Picture> decodeWebP(std::string_view bytes, std::stop_token cancel = {});

// A picture of `w` x `h` may be decoded: both positive, at most
// kMaxDecodedPixels pixels.
bool withinPixelCap(int64_t w, int64_t h);

}  // namespace pdf::image
