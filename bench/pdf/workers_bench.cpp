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
#include <string_view>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "bench_corpus.h"
#include "pdf/job.h"
#include "pdf/scoring.h"
#include "pdf/worker/pool.h"
#include "pdf_test_docs.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"

namespace {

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
  double seconds = 20;
  const pdfbench::CorpusArgs args = pdfbench::parseCorpusArgs(
      argc, argv, pdfbench::generateTextAndImages, [&](std::string_view a, int& i) {
        if (a != "--seconds" || i + 1 >= argc) return false;
        seconds = std::max(1.0, std::atof(argv[++i]));
        return true;
      });
  const std::vector<std::string>& files = args.files;
  if (files.empty()) {
    std::fprintf(stderr,
                 "usage: workers_bench [--rounds N] [--seconds S] [--generate DIR] FILE...\n");
    return 2;
  }
  base::log::setSinks({});
  std::vector<std::string> docs;
  for (const std::string& f : files) docs.push_back(readFile(f));

  // The default policy, no reference data, in the pools and in this process.
  records::policyHolder pol(base::systemClock());
  refdata::RefdataHolder pdfRefdata;
  const pdf::ScoringSetup setup{base::systemClock(), pol, pdfRefdata};

  pdf::worker::PoolOptions one;
  one.workerPath = PELAGRIN_PDF_WORKER;
  one.size = 1;
  pdf::worker::WorkerPool single(one, setup);
  single.score(jobFor(docs[0], "warm-up"));

  pdfbench::printTableHead("in-proc ms", "worker ms");
  double sumIn = 0, sumOut = 0;
  for (size_t k = 0; k < files.size(); ++k) {
    const pdfbench::PairedMedians m = pdfbench::timePaired(
        args.rounds,
        [&] {
          pdf::scorePDFBytes(setup, pdf::PDFJob{docs[k], files[k], "", true});
        },
        [&] { single.score(jobFor(docs[k], files[k])); });
    sumIn += m.first;
    sumOut += m.second;
    pdfbench::printTableRow(files[k], docs[k].size(), m.first, m.second, m.second / m.first);
  }
  const double ratio = sumOut / sumIn;
  std::printf("isolated / in-process over the corpus: %.3f (limit 1.10)\n", ratio);
  single.stop();

  pdf::worker::PoolOptions full;
  full.workerPath = PELAGRIN_PDF_WORKER;
  pdf::worker::WorkerPool pool(full, setup);
  std::printf("pool size %zu\n", pool.size());
  // Start the workers before timing.
  docsPerSecond(pool, docs, static_cast<int>(pool.size()), 2);
  const double c1 = docsPerSecond(pool, docs, 1, seconds);
  const double c8 = docsPerSecond(pool, docs, 8, seconds);
  std::printf("1 client: %.2f docs/s, 8 clients: %.2f docs/s, ratio %.2f (target 4.00)\n", c1, c8,
              c8 / c1);
  return ratio <= 1.10 && c8 / c1 >= 4.0 ? 0 : 1;
}
