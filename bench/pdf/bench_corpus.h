// What the PDF benchmarks share: timing, files, the generated documents and
// the driver that times two ways of scoring each file side by side.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "pdf_test_docs.h"

namespace pdfbench {

inline double nowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

// A Flate RGB image of `w` x `h` pixels, its samples zero.
inline pdftest::Image flateRGBImage(int64_t w, int64_t h) {
  pdftest::Image img;
  img.filter = "/FlateDecode";
  img.colorSpace = "/DeviceRGB";
  img.width = w;
  img.height = h;
  img.data.resize(static_cast<size_t>(w * h * 3));
  return img;
}

// The generated documents both PDF benchmarks score: 300 pages of text, and
// four pages each showing one 1200x1600 Flate RGB image of noise.
inline std::vector<std::string> generateTextAndImages(const std::string& dir) {
  std::vector<std::string> out;
  {
    pdftest::Doc d;
    d.info = {{"Producer", "generator"}};
    for (int i = 0; i < 300; ++i) {
      d.pageTexts.push_back(
          base::format("Page %d: please remit payment to the account below before Friday.", i));
    }
    out.push_back(dir + "/gen_text_300_pages.pdf");
    writeFile(out.back(), pdftest::build(d));
  }
  {
    pdftest::Doc d;
    d.pageTexts = {"scan", "scan", "scan", "scan"};
    std::mt19937 rng(1);
    for (size_t p = 0; p < 4; ++p) {
      pdftest::Image img = flateRGBImage(1200, 1600);
      for (size_t i = 0; i < img.data.size(); ++i)
        img.data[i] = static_cast<char>((i / 3 % 1200) ^ (rng() & 7));
      d.pageImages[p] = {img};
    }
    out.push_back(dir + "/gen_images_4x1200x1600.pdf");
    writeFile(out.back(), pdftest::build(d));
  }
  return out;
}

// The command line of a benchmark over files: "--rounds N", "--generate
// DIR" (the documents `generate` writes to DIR are added to the files),
// the flags `flag` takes (it is given the flag and the index of its value,
// which it may move past, and says whether it took it), and the files.
struct CorpusArgs {
  int rounds = 5;
  std::vector<std::string> files;
};

inline CorpusArgs parseCorpusArgs(
    int argc, char** argv,
    const std::function<std::vector<std::string>(const std::string&)>& generate,
    const std::function<bool(std::string_view, int&)>& flag = {}) {
  CorpusArgs out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      out.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--generate" && i + 1 < argc) {
      for (std::string& f : generate(argv[++i])) out.files.push_back(std::move(f));
    } else if (!flag || !flag(a, i)) {
      out.files.push_back(a);
    }
  }
  return out;
}

// The medians of two ways of doing the same work, one after the other in
// each round, so that both see the same machine; an empty `second` is not
// run and its median is 0.
struct PairedMedians {
  double first = 0;
  double second = 0;
};

inline PairedMedians timePaired(int rounds, const std::function<void()>& first,
                                const std::function<void()>& second) {
  std::vector<double> a, b;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = nowMs();
    first();
    const double t1 = nowMs();
    if (second) second();
    const double t2 = nowMs();
    a.push_back(t1 - t0);
    b.push_back(t2 - t1);
  }
  return {median(a), median(b)};
}

// The table both drivers print: one row a file, its name cut to 48
// characters from the left.
inline void printTableHead(const char* first, const char* second) {
  std::printf("%-48s %10s %12s %12s %7s\n", "file", "bytes", first, second, "ratio");
}

// A row without `second` (it was not measured) shows "-" for it and the
// ratio.
inline void printTableRow(const std::string& path, size_t bytes, double first,
                          std::optional<double> second, double ratio) {
  const std::string name = path.size() > 48 ? "..." + path.substr(path.size() - 45) : path;
  if (!second) {
    std::printf("%-48s %10zu %12.1f %12s %7s\n", name.c_str(), bytes, first, "-", "-");
    return;
  }
  std::printf("%-48s %10zu %12.1f %12.1f %7.2f\n", name.c_str(), bytes, first, *second, ratio);
}

}  // namespace pdfbench
