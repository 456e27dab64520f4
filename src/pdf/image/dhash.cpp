// Built with -ffp-contract=off: a fused multiply-add would change the
// filter weights and the grey values in their last bits.
#include "pdf/image/dhash.h"

#include <array>
#include <cmath>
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

// The taps of one axis: for each target sample the first source index and
// `taps` integer weights.
struct AxisWeights {
  int64_t taps = 0;
  std::vector<int64_t> first;
  std::vector<int64_t> weight;
};

double triangle(double x) {
  x = std::fabs(x);
  return x <= 1 ? 1 - x : 0;
}

AxisWeights axisWeights(int64_t source, int64_t target, double q) {
  AxisWeights w;
  const double scale = static_cast<double>(source) / static_cast<double>(target);
  w.taps = 2 * std::max(static_cast<int64_t>(std::ceil(scale)), int64_t{1});
  const double factor = std::min(1.0 / scale, 1.0);
  w.first.resize(static_cast<size_t>(target));
  w.weight.resize(static_cast<size_t>(target * w.taps));
  for (int64_t t = 0; t < target; ++t) {
    const double centre = scale * (static_cast<double>(t) + 0.5) - 0.5;
    const int64_t first = static_cast<int64_t>(centre) - w.taps / 2 + 1;
    w.first[static_cast<size_t>(t)] = first;
    const double offset = centre - static_cast<double>(first);
    for (int64_t k = 0; k < w.taps; ++k) {
      const double in = (offset - static_cast<double>(k)) * factor;
      w.weight[static_cast<size_t>(t * w.taps + k)] = static_cast<int64_t>(triangle(in) * q);
    }
  }
  return w;
}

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
// samples of one source pixel.
template <int C, bool Wide, class Read>
bool resample(int64_t width, int64_t height, Read read,
              std::array<std::array<int64_t, C>, kCols * kRows>& out) {
  const double q = Wide ? 65536.0 : 256.0;
  const AxisWeights wx = axisWeights(width, kCols, q);
  const AxisWeights wy = axisWeights(height, kRows, q);
  bool ok = true;
  std::vector<std::array<int64_t, C>> mid(static_cast<size_t>(height * kCols));
  std::array<int64_t, C> px{};
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t t = 0; t < kCols; ++t) {
      std::array<int64_t, C> sum{};
      int64_t weights = 0;
      for (int64_t k = 0; k < wx.taps; ++k) {
        const int64_t w = wx.weight[static_cast<size_t>(t * wx.taps + k)];
        if (w == 0) continue;
        int64_t x = wx.first[static_cast<size_t>(t)] + k;
        x = x < 0 ? 0 : x > width - 1 ? width - 1 : x;
        read(x, y, px);
        for (int c = 0; c < C; ++c) sum[c] += w * px[c];
        weights += w;
      }
      for (int c = 0; c < C; ++c) {
        mid[static_cast<size_t>(y * kCols + t)][c] = divideClamp<Wide>(sum[c], weights, ok);
      }
    }
  }
  for (int64_t t = 0; t < kCols; ++t) {
    for (int64_t u = 0; u < kRows; ++u) {
      std::array<int64_t, C> sum{};
      int64_t weights = 0;
      for (int64_t k = 0; k < wy.taps; ++k) {
        const int64_t w = wy.weight[static_cast<size_t>(u * wy.taps + k)];
        if (w == 0) continue;
        int64_t y = wy.first[static_cast<size_t>(u)] + k;
        y = y < 0 ? 0 : y > height - 1 ? height - 1 : y;
        const auto& s = mid[static_cast<size_t>(y * kCols + t)];
        for (int c = 0; c < C; ++c) sum[c] += w * s[c];
        weights += w;
      }
      for (int c = 0; c < C; ++c)
        out[static_cast<size_t>(u * kCols + t)][c] = divideClamp<Wide>(sum[c], weights, ok);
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
  GuardedUnit unit("[pdf_imagehash] PANIC in dHashImage: %v\nstack:\n%s");
  if (unit.knownCrash()) return "";
  try {
    std::optional<Picture> p = decode(bytes);
    if (!p) return "";
    std::optional<uint64_t> h = differenceHash(*p);
    return h ? formatDHashHex(*h) : std::string();
  } catch (const std::exception& e) {
    base::log::printf("[pdf_imagehash] PANIC in dHashImage: %v\nstack:\n%s", e.what(),
                      base::TrustedText{base::currentStack()});
  } catch (...) {
    base::log::printf("[pdf_imagehash] PANIC in dHashImage: %v\nstack:\n%s", "unknown exception",
                      base::TrustedText{base::currentStack()});
  }
  return "";
}

}  // namespace pdf::image
