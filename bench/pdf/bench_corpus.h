// What the PDF benchmarks share: timing, files and the generated documents.
#pragma once

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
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

}  // namespace pdfbench
