// A streaming PNG encoder for the pixel data of PDF images: samples arrive
// as the decoder produces them and leave as compressed PNG rows, so neither
// the decoded image nor a whole row is ever held in memory.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <qpdf/Pipeline.hh>
#include <string>
#include <vector>

namespace pdf {

// How the samples of an image are laid out and what they mean.
struct PixelFormat {
  enum class Space { Gray, RGB, CMYK, Indexed };
  Space space = Space::Gray;
  int bitsPerComponent = 8;  // 1, 2, 4, 8 or 16 (indexed: at most 8)
  bool invert = false;       // a Decode array of [1 0] on a one-component image
  // Indexed: the palette as RGB triples; entries past its end read as black.
  std::vector<uint8_t> paletteRGB;

  int components() const;
};

// A pipeline sink that turns image samples into a PNG file (8-bit gray or
// RGB) of at most `cap` bytes. It stops the decoder (StreamCapReached) once
// every row has arrived or the output is full.
class PngEncoder : public Pipeline {
 public:
  PngEncoder(int64_t width, int64_t height, PixelFormat format, size_t cap);
  ~PngEncoder() override;
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  void write(unsigned char const* data, size_t len) override;
  void finish() override {}

  // The PNG file of the rows received so far (a short image gives a PNG of
  // the rows that arrived); empty when no row arrived. Cut at the cap.
  std::string take();

 private:
  // 8-bit gray or RGB samples: already PNG row bytes.
  bool direct() const;
  void sample(unsigned v);
  void pixelDone();
  void rowDone();
  void flushPending(bool finish);

  int64_t width_;
  int64_t height_;
  PixelFormat fmt_;
  size_t cap_;
  int comps_;
  bool rgbOut_;

  int64_t rows_ = 0;
  int64_t col_ = 0;      // pixels of the current row
  int comp_ = 0;         // component of the current pixel
  unsigned px_[4] = {};  // components of the current pixel
  int hiByte_ = -1;      // 16-bit samples: the high byte waiting for its low byte
  bool full_ = false;

  std::string pending_;  // filtered row bytes not yet compressed
  std::string idat_;     // compressed data
  z_stream zs_{};
  bool zinit_ = false;
};

}  // namespace pdf
