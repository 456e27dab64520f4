// Built with -ffp-contract=off: a fused multiply-add would change the
// filter weights and the grey values in their last bits.
#include "pdf/image/dhash.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

#include "base/crash.h"
#include "base/format.h"
#include "base/log.h"
#include "pdf/guarded_unit.h"

namespace pdf::image {

namespace {

constexpr int64_t kCols = 9;
constexpr int64_t kRows = 8;

double triangle(double x) {
  x = std::fabs(x);
  return x <= 1 ? 1 - x : 0;
}

// The taps of one axis: for each target sample the first source index and
// `taps` integer weights. The weights are computed when asked, or read from
// a table when the table is small (the taps grow with the source, so a table
// of a very long axis would be larger than the image).
class AxisWeights {
 public:
  AxisWeights(int64_t source, int64_t target, double q)
      : source_(source),
        q_(q),
        scale_(static_cast<double>(source) / static_cast<double>(target)),
        taps_(2 * std::max(static_cast<int64_t>(std::ceil(scale_)), int64_t{1})),
        factor_(std::min(1.0 / scale_, 1.0)) {
    first_.resize(static_cast<size_t>(target));
    centre_.resize(static_cast<size_t>(target));
    for (int64_t t = 0; t < target; ++t) {
      const double centre = scale_ * (static_cast<double>(t) + 0.5) - 0.5;
      centre_[static_cast<size_t>(t)] = centre;
      first_[static_cast<size_t>(t)] = static_cast<int64_t>(centre) - taps_ / 2 + 1;
    }
    if (target * taps_ <= kMaxTable) {
      table_.resize(static_cast<size_t>(target * taps_));
      for (int64_t t = 0; t < target; ++t) {
        for (int64_t k = 0; k < taps_; ++k)
          table_[static_cast<size_t>(t * taps_ + k)] = compute(t, k);
      }
    }
  }

  int64_t taps() const { return taps_; }
  int64_t first(int64_t t) const { return first_[static_cast<size_t>(t)]; }
  int64_t weight(int64_t t, int64_t k) const {
    return table_.empty() ? compute(t, k) : table_[static_cast<size_t>(t * taps_ + k)];
  }
  // The source index of tap k of target t, clamped to the axis.
  int64_t index(int64_t t, int64_t k) const {
    const int64_t i = first(t) + k;
    return i < 0 ? 0 : i > source_ - 1 ? source_ - 1 : i;
  }
  // The sum of the weights of target t that read source index i.
  int64_t weightAt(int64_t t, int64_t i) const {
    const int64_t f = first(t);
    if (i > 0 && i < source_ - 1) {
      const int64_t k = i - f;
      return k >= 0 && k < taps_ ? weight(t, k) : 0;
    }
    // The ends of the axis also take the taps that fall beyond them.
    int64_t from = 0, to = taps_;  // the taps k with index(t, k) == i
    if (i == 0) to = std::min(taps_, std::max(int64_t{0}, 1 - f));
    if (i == source_ - 1) from = std::max(from, std::min(taps_, source_ - 1 - f));
    if (source_ == 1) from = 0, to = taps_;
    int64_t sum = 0;
    for (int64_t k = from; k < to; ++k) sum += weight(t, k);
    return sum;
  }

 private:
  static constexpr int64_t kMaxTable = 1 << 20;

  int64_t compute(int64_t t, int64_t k) const {
    const double offset =
        centre_[static_cast<size_t>(t)] - static_cast<double>(first_[static_cast<size_t>(t)]);
    const double in = (offset - static_cast<double>(k)) * factor_;
    return static_cast<int64_t>(triangle(in) * q_);
  }

  int64_t source_;
  double q_;
  double scale_;
  int64_t taps_;
  double factor_;
  std::vector<int64_t> first_;
  std::vector<double> centre_;
  std::vector<int32_t> table_;
};

// 8-bit samples are summed as the reference does, in 32-bit integers.
template <bool Wide>
int64_t divideClamp(int64_t sum, int64_t weights, bool& ok) {
  if constexpr (!Wide) {
    sum = static_cast<int32_t>(static_cast<uint32_t>(sum));
    weights = static_cast<int32_t>(static_cast<uint32_t>(weights));
  }
  if (weights == 0) {
    ok = false;
    return 0;
  }
  const int64_t v = sum / weights;
  const int64_t maxv = Wide ? 65535 : 255;
  return v < 0 ? 0 : v > maxv ? maxv : v;
}

// Resamples a W x H picture of C channels to 9 x 8: along each row into 9
// columns, then along each column into 8 rows. `read(x, y, out)` gives the
// samples of one source pixel. The intermediate image is never held: each
// row, once resampled (and clamped, as the intermediate image stores it), is
// added into the rows of the result that read it, with the weight they give
// it. Integer sums do not depend on the order of their terms, so this is the
// two passes' arithmetic exactly.
template <int C, bool Wide, class Read>
bool resample(int64_t width, int64_t height, Read read,
              std::array<std::array<int64_t, C>, kCols * kRows>& out) {
  const double q = Wide ? 65536.0 : 256.0;
  const AxisWeights wx(width, kCols, q);
  const AxisWeights wy(height, kRows, q);
  bool ok = true;
  // The rows of the source that each row of the result reads.
  std::array<int64_t, kRows> lo{}, hi{};
  for (int64_t u = 0; u < kRows; ++u) {
    lo[static_cast<size_t>(u)] = wy.index(u, 0);
    hi[static_cast<size_t>(u)] = wy.index(u, wy.taps() - 1);
  }
  std::array<std::array<int64_t, C>, kCols * kRows> sums{};
  std::array<int64_t, kRows> weightSums{};
  std::array<std::array<int64_t, C>, kCols> mid{};
  std::array<int64_t, C> px{};
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t t = 0; t < kCols; ++t) {
      std::array<int64_t, C> sum{};
      int64_t weights = 0;
      for (int64_t k = 0; k < wx.taps(); ++k) {
        const int64_t w = wx.weight(t, k);
        if (w == 0) continue;
        read(wx.index(t, k), y, px);
        for (int c = 0; c < C; ++c) sum[c] += w * px[c];
        weights += w;
      }
      for (int c = 0; c < C; ++c)
        mid[static_cast<size_t>(t)][c] = divideClamp<Wide>(sum[c], weights, ok);
    }
    for (int64_t u = 0; u < kRows; ++u) {
      if (y < lo[static_cast<size_t>(u)] || y > hi[static_cast<size_t>(u)]) continue;
      const int64_t w = wy.weightAt(u, y);
      if (w == 0) continue;
      weightSums[static_cast<size_t>(u)] += w;
      for (int64_t t = 0; t < kCols; ++t) {
        auto& s = sums[static_cast<size_t>(u * kCols + t)];
        for (int c = 0; c < C; ++c) s[c] += w * mid[static_cast<size_t>(t)][c];
      }
    }
  }
  for (int64_t u = 0; u < kRows; ++u) {
    for (int64_t t = 0; t < kCols; ++t) {
      const size_t i = static_cast<size_t>(u * kCols + t);
      for (int c = 0; c < C; ++c)
        out[i][c] = divideClamp<Wide>(sums[i][c], weightSums[static_cast<size_t>(u)], ok);
    }
  }
  return ok;
}

// The 16-bit colour of each of the 72 pixels.
struct Rgb16 {
  uint32_t r = 0, g = 0, b = 0;
};
using Grid = std::array<Rgb16, kCols * kRows>;

bool resampled(const Picture& p, Grid& grid) {
  using K = Picture::Kind;
  const int64_t w = p.width;
  switch (p.kind) {
    case K::RGBA:
    case K::NRGBA: {
      const bool premultiply = p.kind == K::NRGBA;
      std::array<std::array<int64_t, 4>, kCols * kRows> out;
      bool ok = resample<4, false>(
          p.width, p.height,
          [&](int64_t x, int64_t y, std::array<int64_t, 4>& s) {
            const uint8_t* px = &p.pix8[static_cast<size_t>((y * w + x) * 4)];
            const int64_t a = px[3];
            for (int c = 0; c < 3; ++c) s[c] = premultiply ? px[c] * a / 255 : px[c];
            s[3] = a;
          },
          out);
      for (size_t i = 0; i < grid.size(); ++i) {
        grid[i] = {static_cast<uint32_t>(out[i][0] * 257), static_cast<uint32_t>(out[i][1] * 257),
                   static_cast<uint32_t>(out[i][2] * 257)};
      }
      return ok;
    }
    case K::Gray: {
      std::array<std::array<int64_t, 1>, kCols * kRows> out;
      bool ok = resample<1, false>(
          p.width, p.height,
          [&](int64_t x, int64_t y, std::array<int64_t, 1>& s) {
            s[0] = p.pix8[static_cast<size_t>(y * w + x)];
          },
          out);
      for (size_t i = 0; i < grid.size(); ++i) {
        const auto v = static_cast<uint32_t>(out[i][0] * 257);
        grid[i] = {v, v, v};
      }
      return ok;
    }
    case K::YCbCr: {
      // The chroma planes at full resolution, each sample repeated over the
      // pixels it covers; the three planes are filtered alike.
      std::array<std::array<int64_t, 3>, kCols * kRows> out;
      bool ok = resample<3, false>(
          p.width, p.height,
          [&](int64_t x, int64_t y, std::array<int64_t, 3>& s) {
            const size_t ci =
                static_cast<size_t>((y / p.chromaDivY) * p.chromaWidth + x / p.chromaDivX);
            s[0] = p.Y[static_cast<size_t>(y * w + x)];
            s[1] = p.Cb[ci];
            s[2] = p.Cr[ci];
          },
          out);
      for (size_t i = 0; i < grid.size(); ++i) {
        ycbcrToRGB16(static_cast<uint8_t>(out[i][0]), static_cast<uint8_t>(out[i][1]),
                     static_cast<uint8_t>(out[i][2]), grid[i].r, grid[i].g, grid[i].b);
      }
      return ok;
    }
    case K::RGBA64:
    case K::NRGBA64:
    case K::Other: {
      const bool premultiply = p.kind == K::NRGBA64;
      std::array<std::array<int64_t, 4>, kCols * kRows> out;
      bool ok = resample<4, true>(
          p.width, p.height,
          [&](int64_t x, int64_t y, std::array<int64_t, 4>& s) {
            const uint16_t* px = &p.pix16[static_cast<size_t>((y * w + x) * 4)];
            const int64_t a = px[3];
            for (int c = 0; c < 3; ++c) s[c] = premultiply ? px[c] * a / 65535 : px[c];
            s[3] = a;
          },
          out);
      for (size_t i = 0; i < grid.size(); ++i) {
        grid[i] = {static_cast<uint32_t>(out[i][0]), static_cast<uint32_t>(out[i][1]),
                   static_cast<uint32_t>(out[i][2])};
      }
      return ok;
    }
    case K::Gray16: {
      std::array<std::array<int64_t, 1>, kCols * kRows> out;
      bool ok = resample<1, true>(
          p.width, p.height,
          [&](int64_t x, int64_t y, std::array<int64_t, 1>& s) {
            s[0] = p.pix16[static_cast<size_t>(y * w + x)];
          },
          out);
      for (size_t i = 0; i < grid.size(); ++i) {
        const auto v = static_cast<uint32_t>(out[i][0]);
        grid[i] = {v, v, v};
      }
      return ok;
    }
  }
  return false;
}

}  // namespace

std::optional<uint64_t> differenceHash(const Picture& p) {
  if (p.width <= 0 || p.height <= 0) return std::nullopt;
  Grid grid;
  if (p.width == kCols && p.height == kRows) {
    // Already the hash's size: the picture's own colours.
    for (int64_t y = 0; y < kRows; ++y) {
      for (int64_t x = 0; x < kCols; ++x) {
        uint32_t a = 0;
        Rgb16& c = grid[static_cast<size_t>(y * kCols + x)];
        p.rgba64(x, y, c.r, c.g, c.b, a);
      }
    }
  } else if (!resampled(p, grid)) {
    return std::nullopt;
  }
  std::array<double, kCols * kRows> grey;
  for (size_t i = 0; i < grid.size(); ++i) {
    double v = 0.299 * static_cast<double>(grid[i].r / 257);
    v = v + 0.587 * static_cast<double>(grid[i].g / 257);
    v = v + 0.114 * static_cast<double>(grid[i].b / 256);
    grey[i] = v;
  }
  uint64_t hash = 0;
  for (int64_t y = 0; y < kRows; ++y) {
    for (int64_t x = 0; x < kCols - 1; ++x) {
      const size_t i = static_cast<size_t>(y * kCols + x);
      hash = (hash << 1) | (grey[i] < grey[i + 1] ? 1u : 0u);
    }
  }
  return hash;
}

std::string formatDHashHex(uint64_t v) { return base::format("%016x", v); }

std::string dHashImage(std::string_view bytes) {
  if (bytes.empty()) return "";
  GuardedUnit unit(kImageHashUnit.id);
  if (unit.knownCrash()) return "";
  try {
    std::optional<Picture> p = decode(bytes);
    if (!p) return "";
    std::optional<uint64_t> h = differenceHash(*p);
    return h ? formatDHashHex(*h) : std::string();
  } catch (const std::exception& e) {
    base::log::printf(kImageHashUnit.crashLine, e.what(), base::TrustedText{base::currentStack()});
  } catch (...) {
    base::log::printf(kImageHashUnit.crashLine, "unknown exception",
                      base::TrustedText{base::currentStack()});
  }
  return "";
}

}  // namespace pdf::image
