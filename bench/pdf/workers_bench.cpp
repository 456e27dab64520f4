// The isolated route against the in-process one, side by side in one run:
//
//   workers_bench [--rounds N] [--seconds S] [--generate DIR] FILE...
//
// 1. Per document: the median time of scorePDFBytes in this process and of
//    the same document through a warm worker pool of one worker, and their
//    ratio (target: at most 1.10 over the corpus).
// 2. Documents per second through a pool sized to the machine, with 1 and
//    with 8 clients scoring the corpus round robin for S seconds each, and
//    their ratio (target: at least 4 on 8 cores).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "bench_corpus.h"
#include "pdf/route.h"
#include "pdf/worker/pool.h"
#include "pdf_test_docs.h"

namespace {

using pdfbench::median;
using pdfbench::nowMs;
using pdfbench::readFile;

pdf::PDFJob jobFor(const std::string& doc, const std::string& name) {
  pdf::PDFJob j;
  j.body = doc;
  j.sourceURL = name;
  return j;
}

double docsPerSecond(pdf::worker::WorkerPool& pool, const std::vector<std::string>& docs,
                     int clients, double seconds) {
  std::atomic<int64_t> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const double start = nowMs();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (size_t i = static_cast<size_t>(c); !stop.load(); ++i) {
        pool.score(jobFor(docs[i % docs.size()], "bench"));
        done.fetch_add(1);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  return static_cast<double>(done.load()) / ((nowMs() - start) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  double seconds = 20;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = std::max(1.0, std::atof(argv[++i]));
    } else if (a == "--generate" && i + 1 < argc) {
      for (std::string& f : pdfbench::generateTextAndImages(argv[++i]))
        files.push_back(std::move(f));
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr,
                 "usage: workers_bench [--rounds N] [--seconds S] [--generate DIR] FILE...\n");
    return 2;
  }
  base::log::setSinks({});
  std::vector<std::string> docs;
  for (const std::string& f : files) docs.push_back(readFile(f));

  pdf::worker::PoolOptions one;
  one.workerPath = PELAGRIN_PDF_WORKER;
  one.size = 1;
  pdf::worker::WorkerPool single(one);
  single.score(jobFor(docs[0], "warm-up"));

  std::printf("%-48s %10s %12s %12s %7s\n", "file", "bytes", "in-proc ms", "worker ms", "ratio");
  double sumIn = 0, sumOut = 0;
  for (size_t k = 0; k < files.size(); ++k) {
    std::vector<double> in, out;
    for (int r = 0; r < rounds; ++r) {
      double t0 = nowMs();
      pdf::scorePDFBytes(docs[k], files[k], "", true);
      double t1 = nowMs();
      single.score(jobFor(docs[k], files[k]));
      double t2 = nowMs();
      in.push_back(t1 - t0);
      out.push_back(t2 - t1);
    }
    const double a = median(in), b = median(out);
    sumIn += a;
    sumOut += b;
    const std::string& path = files[k];
    std::string name = path.size() > 48 ? "..." + path.substr(path.size() - 45) : path;
    std::printf("%-48s %10zu %12.1f %12.1f %7.2f\n", name.c_str(), docs[k].size(), a, b, b / a);
  }
  const double ratio = sumOut / sumIn;
  std::printf("isolated / in-process over the corpus: %.3f (limit 1.10)\n", ratio);
  single.stop();

  pdf::worker::PoolOptions full;
  full.workerPath = PELAGRIN_PDF_WORKER;
  pdf::worker::WorkerPool pool(full);
  std::printf("pool size %zu\n", pool.size());
  // Start the workers before timing.
  docsPerSecond(pool, docs, static_cast<int>(pool.size()), 2);
  const double c1 = docsPerSecond(pool, docs, 1, seconds);
  const double c8 = docsPerSecond(pool, docs, 8, seconds);
  std::printf("1 client: %.2f docs/s, 8 clients: %.2f docs/s, ratio %.2f (target 4.00)\n", c1, c8,
              c8 / c1);
  return ratio <= 1.10 && c8 / c1 >= 4.0 ? 0 : 1;
}
