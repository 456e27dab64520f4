// Image files built in memory for the PDF tests, byte by byte (no encoder
// library is needed, so the end-to-end tests use them too).
#pragma once

#include <cstdint>
#include <string>

namespace pdftest {

// Bits of entropy-coded JPEG data, most significant first, with a zero
// byte stuffed after each 0xFF and the last byte padded with ones.
class JPEGBits {
 public:
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
      if (++filled_ == 8) flush();
    }
  }
  std::string finish() {
    while (filled_ != 0) put(1, 1);
    return std::move(out_);
  }

 private:
  void flush() {
    out_ += static_cast<char>(acc_);
    if (acc_ == 0xff) out_ += '\0';
    acc_ = 0;
    filled_ = 0;
  }
  std::string out_;
  uint8_t acc_ = 0;
  int filled_ = 0;
};

inline std::string jpegSegment(uint8_t marker, const std::string& body) {
  const size_t n = body.size() + 2;
  return std::string{'\xff', static_cast<char>(marker), static_cast<char>(n >> 8),
                     static_cast<char>(n & 0xff)} +
         body;
}

// A progressive grey JPEG of `width` x `height` uniform pixels whose first
// scan gives every block its DC value and whose `acScans` further scans
// each give every block its AC coefficients again (all zero: one run of
// end-of-bands per 32,767 blocks, so each scan is a few bytes). A decoder
// passes over every block once per scan: a small file that takes a long
// time to decode.
inline std::string progressiveJPEG(int width, int height, int acScans) {
  const int64_t blocks = static_cast<int64_t>((width + 7) / 8) * ((height + 7) / 8);
  std::string out = "\xff\xd8";
  out += jpegSegment(0xdb, std::string(1, '\0') + std::string(64, '\1'));
  out +=
      jpegSegment(0xc2, std::string{8, static_cast<char>(height >> 8),
                                    static_cast<char>(height & 0xff), static_cast<char>(width >> 8),
                                    static_cast<char>(width & 0xff), 1, 1, 0x11, 0});
  // The DC table: category 0 only, code "0". The AC table: the end-of-band
  // runs EOB0 to EOB14, codes of four bits in order.
  std::string dc = std::string(1, '\x00') + '\1' + std::string(15, '\0') + '\0';
  std::string ac = std::string(1, '\x10') + std::string(3, '\0') + '\x0f' + std::string(12, '\0');
  for (int r = 0; r <= 14; ++r) ac += static_cast<char>(r << 4);
  out += jpegSegment(0xc4, dc);
  out += jpegSegment(0xc4, ac);
  // The DC scan: a difference of category 0 for every block.
  out += jpegSegment(0xda, std::string{1, 1, 0x00, 0, 0, 0});
  JPEGBits dcBits;
  for (int64_t i = 0; i < blocks; ++i) dcBits.put(0, 1);
  out += dcBits.finish();
  // One AC scan, repeated.
  std::string scan = jpegSegment(0xda, std::string{1, 1, 0x00, 1, 63, 0});
  JPEGBits acBits;
  for (int64_t left = blocks; left > 0;) {
    const int64_t run = left < 32767 ? left : 32767;
    int r = 0;
    while ((int64_t{2} << r) <= run) ++r;
    acBits.put(static_cast<uint32_t>(r), 4);
    acBits.put(static_cast<uint32_t>(run - (int64_t{1} << r)), r);
    left -= run;
  }
  scan += acBits.finish();
  for (int i = 0; i < acScans; ++i) out += scan;
  out += "\xff\xd9";
  return out;
}

}  // namespace pdftest
