// Times scorePDFBytes on each file given and, side by side in the same run,
// `qpdf --check FILE` followed by `pdftotext FILE -` (output discarded).
// Prints the median of several rounds of each and their ratio.
//
//   pdf_vs_tools [--rounds N] [--generate DIR] FILE...
//
// --generate writes a few generated documents to DIR first and adds them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "pdf/route.h"
#include "pdf_test_docs.h"

extern char** environ;

namespace {

double nowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool runQuiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

std::vector<std::string> generate(const std::string& dir) {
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
      pdftest::Image img;
      img.filter = "/FlateDecode";
      img.colorSpace = "/DeviceRGB";
      img.width = 1200;
      img.height = 1600;
      img.data.resize(1200 * 1600 * 3);
      for (size_t i = 0; i < img.data.size(); ++i)
        img.data[i] = static_cast<char>((i / 3 % 1200) ^ (rng() & 7));
      d.pageImages[p] = {img};
    }
    out.push_back(dir + "/gen_images_4x1200x1600.pdf");
    writeFile(out.back(), pdftest::build(d));
  }
  {
    pdftest::Doc d;
    d.pageTexts = {"Invoice"};
    pdftest::Image jpeg;
    jpeg.filter = "/DCTDecode";
    jpeg.width = 2000;
    jpeg.height = 2000;
    jpeg.data = std::string(3u << 20, '\x55');
    d.pageImages[0] = {jpeg};
    out.push_back(dir + "/gen_jpeg_3mib.pdf");
    writeFile(out.back(), pdftest::build(d));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--generate" && i + 1 < argc) {
      for (std::string& f : generate(argv[++i])) files.push_back(std::move(f));
    } else {
      files.push_back(a);
    }
  }
  base::log::setSinks({});
  std::printf("%-48s %10s %12s %12s %7s\n", "file", "bytes", "score ms", "tools ms", "ratio");
  double worst = 0;
  for (const std::string& path : files) {
    std::string doc = readFile(path);
    std::vector<double> ours, tools;
    for (int r = 0; r < rounds; ++r) {
      double t0 = nowMs();
      records::scoreResp v = pdf::scorePDFBytes(doc, path, "", true);
      double t1 = nowMs();
      runQuiet({"qpdf", "--check", path});
      runQuiet({"pdftotext", path, "-"});
      double t2 = nowMs();
      ours.push_back(t1 - t0);
      tools.push_back(t2 - t1);
    }
    double a = median(ours), b = median(tools);
    worst = std::max(worst, a / b);
    std::string name = path.size() > 48 ? "..." + path.substr(path.size() - 45) : path;
    std::printf("%-48s %10zu %12.1f %12.1f %7.2f\n", name.c_str(), doc.size(), a, b, a / b);
  }
  std::printf("worst ratio %.2f (limit 1.50)\n", worst);
  return worst <= 1.5 ? 0 : 1;
}
