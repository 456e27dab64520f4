#include "pdf/extract/png.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "pdf/parse/stream.h"

namespace pdf {

namespace {

constexpr size_t kPendingChunk = 64u << 10;
// Signature, IHDR, IEND and the header of each IDAT chunk.
constexpr size_t kPngOverhead = 8 + 25 + 12;
// The bytes before the compressed rows when they go into one image chunk:
// signature, IHDR, and the length and type of that chunk.
constexpr size_t kPrefix = 8 + 25 + 8;

void putU32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void putChunk(std::string& out, const char* type, std::string_view data) {
  putU32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                    static_cast<uInt>(out.size() - start));
  putU32(out, static_cast<uint32_t>(crc));
}

uint8_t clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

bool PngEncoder::direct() const {
  return fmt_.bitsPerComponent == 8 && !fmt_.invert &&
         (fmt_.space == PixelFormat::Space::Gray || fmt_.space == PixelFormat::Space::RGB);
}

int PixelFormat::components() const {
  switch (space) {
    case Space::Gray:
      return 1;
    case Space::RGB:
      return 3;
    case Space::CMYK:
      return 4;
    case Space::Indexed:
      return 1;
  }
  return 1;
}

PngEncoder::PngEncoder(int64_t width, int64_t height, PixelFormat format, size_t cap)
    : Pipeline("png encoder", nullptr),
      width_(width),
      height_(height),
      fmt_(std::move(format)),
      cap_(cap),
      comps_(fmt_.components()),
      rgbOut_(fmt_.space != PixelFormat::Space::Gray) {
  // Rows that fit the cap as they are are stored without compression, which
  // costs next to nothing; larger images are compressed, fast, to fit.
  const double rowsBytes =
      (1.0 + static_cast<double>(width_) * (rgbOut_ ? 3 : 1)) * static_cast<double>(height_);
  const bool fits = rowsBytes * 1.001 + 4096 + kPngOverhead <= static_cast<double>(cap_);
  const int level = fits ? Z_NO_COMPRESSION : Z_BEST_SPEED;
  if (deflateInit2(&zs_, level, Z_DEFLATED, 15, 8, fits ? Z_DEFAULT_STRATEGY : Z_RLE) != Z_OK)
    throw std::runtime_error("png encoder: deflate init failed");
  zinit_ = true;
  // Room for the compressed rows as they are expected, so they are not
  // copied as the buffer grows.
  idat_.reserve(kPrefix +
                static_cast<size_t>(std::min(rowsBytes * 1.001 + 4096, static_cast<double>(cap_))));
  idat_.resize(kPrefix);
}

PngEncoder::~PngEncoder() {
  if (zinit_) deflateEnd(&zs_);
}

void PngEncoder::write(unsigned char const* data, size_t len) {
  const int bpc = fmt_.bitsPerComponent;
  if (direct()) {
    // The samples are the PNG row bytes already: copied in runs.
    const int64_t rowBytes = width_ * comps_;
    size_t i = 0;
    while (i < len) {
      if (full_ || rows_ >= height_) throw StreamCapReached{};
      int64_t inRow = col_ * comps_ + comp_;
      if (inRow == 0) pending_.push_back(0);
      size_t n =
          static_cast<size_t>(std::min<int64_t>(rowBytes - inRow, static_cast<int64_t>(len - i)));
      pending_.append(reinterpret_cast<const char*>(data + i), n);
      i += n;
      inRow += static_cast<int64_t>(n);
      col_ = inRow / comps_;
      comp_ = static_cast<int>(inRow % comps_);
      // Compressed at row ends only, so the file is the same however the
      // decoder cuts the samples into pieces.
      if (inRow == rowBytes) {
        rowDone();
        if (pending_.size() >= kPendingChunk) flushPending(false);
      }
    }
    if (full_ || rows_ >= height_) throw StreamCapReached{};
    return;
  }
  for (size_t i = 0; i < len; ++i) {
    if (full_ || rows_ >= height_) throw StreamCapReached{};
    unsigned b = data[i];
    if (bpc == 16) {
      if (hiByte_ < 0) {
        hiByte_ = static_cast<int>(b);
        continue;
      }
      sample(static_cast<unsigned>(hiByte_));
      hiByte_ = -1;
    } else if (bpc == 8) {
      sample(b);
    } else {
      // Several samples per byte; the bits after a row's last sample pad the
      // row to a whole byte.
      const unsigned mask = (1u << bpc) - 1;
      const int64_t rowAtStart = rows_;
      for (int shift = 8 - bpc; shift >= 0 && rows_ == rowAtStart; shift -= bpc) {
        sample((b >> shift) & mask);
      }
    }
  }
  if (full_ || rows_ >= height_) throw StreamCapReached{};
}

void PngEncoder::sample(unsigned v) {
  // Scale to 8 bits (indexed samples stay palette indices).
  if (fmt_.space != PixelFormat::Space::Indexed) {
    switch (fmt_.bitsPerComponent) {
      case 1:
        v = v ? 255 : 0;
        break;
      case 2:
        v *= 85;
        break;
      case 4:
        v *= 17;
        break;
      default:
        break;
    }
    if (fmt_.invert) v = 255 - v;
  }
  px_[comp_++] = v;
  if (comp_ == comps_) {
    comp_ = 0;
    pixelDone();
  }
}

void PngEncoder::pixelDone() {
  if (col_ == 0) pending_.push_back(0);  // filter type None
  switch (fmt_.space) {
    case PixelFormat::Space::Gray:
      pending_.push_back(static_cast<char>(px_[0]));
      break;
    case PixelFormat::Space::RGB:
      for (int c = 0; c < 3; ++c) pending_.push_back(static_cast<char>(px_[c]));
      break;
    case PixelFormat::Space::CMYK: {
      int k = static_cast<int>(px_[3]);
      for (int c = 0; c < 3; ++c)
        pending_.push_back(static_cast<char>(clamp8(255 - static_cast<int>(px_[c]) - k)));
      break;
    }
    case PixelFormat::Space::Indexed: {
      size_t at = static_cast<size_t>(px_[0]) * 3;
      for (int c = 0; c < 3; ++c) {
        pending_.push_back(
            static_cast<char>(at + 2 < fmt_.paletteRGB.size() ? fmt_.paletteRGB[at + c] : 0));
      }
      break;
    }
  }
  if (++col_ == width_) rowDone();
  if (pending_.size() >= kPendingChunk) flushPending(false);
}

void PngEncoder::rowDone() {
  col_ = 0;
  comp_ = 0;
  hiByte_ = -1;
  ++rows_;
}

void PngEncoder::flushPending(bool finish) {
  zs_.next_in = reinterpret_cast<Bytef*>(pending_.data());
  zs_.avail_in = static_cast<uInt>(pending_.size());
  char buf[64 << 10];
  for (;;) {
    zs_.next_out = reinterpret_cast<Bytef*>(buf);
    zs_.avail_out = sizeof buf;
    int rc = deflate(&zs_, finish ? Z_FINISH : Z_NO_FLUSH);
    size_t made = sizeof buf - zs_.avail_out;
    const size_t have = idat_.size() - kPrefix;
    size_t room = cap_ > kPngOverhead + have ? cap_ - kPngOverhead - have : 0;
    idat_.append(buf, std::min(made, room));
    if (made > room) {
      full_ = true;
      break;
    }
    if (finish ? rc == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out != 0)) break;
    if (rc == Z_STREAM_ERROR) break;
  }
  pending_.clear();
}

std::string PngEncoder::take() {
  // A row cut short by the end of the data is completed with black.
  if (direct() && (col_ != 0 || comp_ != 0) && !full_) {
    int64_t inRow = col_ * comps_ + comp_;
    pending_.append(static_cast<size_t>(width_ * comps_ - inRow), '\0');
    rowDone();
  }
  if (col_ != 0 && !full_) {
    px_[0] = px_[1] = px_[2] = 0;
    px_[3] = fmt_.space == PixelFormat::Space::CMYK ? 255 : 0;
    while (col_ != 0) pixelDone();
  }
  if (rows_ == 0) return {};
  if (!full_) flushPending(true);

  std::string ihdr;
  putU32(ihdr, static_cast<uint32_t>(width_));
  putU32(ihdr, static_cast<uint32_t>(rows_));
  ihdr.push_back(8);                      // bit depth
  ihdr.push_back(rgbOut_ ? 2 : 0);        // colour type
  ihdr.append(std::string("\0\0\0", 3));  // compression, filter, interlace
  const std::string_view data = std::string_view(idat_).substr(kPrefix);

  if (!full_ && idat_.size() + 4 + 12 <= cap_) {
    // The whole image fits: one image chunk, written around the compressed
    // rows where they are.
    std::string head("\x89PNG\r\n\x1a\n", 8);
    putChunk(head, "IHDR", ihdr);
    putU32(head, static_cast<uint32_t>(data.size()));
    head.append("IDAT", 4);
    idat_.replace(0, kPrefix, head);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(idat_.data() + kPrefix - 4),
                      static_cast<uInt>(data.size() + 4));
    putU32(idat_, static_cast<uint32_t>(crc));
    putChunk(idat_, "IEND", {});
    return std::exchange(idat_, {});
  }

  // Cut at the cap: chunks of 1 MiB, the file cut where the cap ends.
  std::string out;
  const size_t chunks = data.size() / (1u << 20) + 1;
  out.reserve(8 + 25 + data.size() + 12 * chunks + 12);
  out.append("\x89PNG\r\n\x1a\n", 8);
  putChunk(out, "IHDR", ihdr);
  for (size_t at = 0; at < data.size(); at += 1u << 20) {
    putChunk(out, "IDAT", data.substr(at, 1u << 20));
  }
  putChunk(out, "IEND", {});
  if (out.size() > cap_) out.resize(cap_);
  idat_.clear();
  return out;
}

}  // namespace pdf
