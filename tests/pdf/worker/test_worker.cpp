// pdf_test_worker: the PDF worker with test units of its own, for the pool's
// tests. One extractor row, "testunit", runs after the text extractor and
// does what a marker in the document asks:
//
//   %%crash:segv    writes to a page that allows no access
//   %%crash:abort   calls abort()
//   %%crash:hang    never returns
//   %%crash:alloc   allocates and touches memory until it is stopped
//   %%crash:exit    ends the process with status 3
//
// and the page text "crash in signal" makes the signal evaluation (outside
// every unit) do the same segmentation fault.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "pdf/parse/pipeline.h"
#include "pdf/scoring.h"
#include "pdf/worker/worker_process.h"

namespace {

bool has(std::string_view doc, std::string_view marker) {
  return doc.find(marker) != std::string_view::npos;
}

// A real segmentation fault: a write to a page that allows no access.
void faultingWrite() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

void testUnit(pdf::ExtractContext& x) {
  if (has(x.doc, "%%crash:segv")) faultingWrite();
  if (has(x.doc, "%%crash:abort")) std::abort();
  if (has(x.doc, "%%crash:exit")) ::_exit(3);
  if (has(x.doc, "%%crash:hang")) {
    for (;;) ::pause();
  }
  if (has(x.doc, "%%crash:alloc")) {
    std::vector<char*> held;
    for (;;) {
      constexpr size_t kChunk = 8u << 20;
      char* p = new char[kChunk];
      std::memset(p, 1, kChunk);
      held.push_back(p);
      ::usleep(1000);
    }
  }
}

void install() {
  static const std::vector<pdf::ExtractorRow> rows = [] {
    std::vector<pdf::ExtractorRow> r = pdf::extractorTable();
    r.insert(r.begin() + 3, pdf::ExtractorRow{"testunit", "TESTUNIT", "test unit panic: %v",
                                              testUnit, [](pdf::ParsedPDF&, base::Error) {}});
    return r;
  }();
  pdf::setDocumentParser([](const pdf::Deadline& deadline, std::string_view doc) {
    static const pdf::OCRStage noOCR{[](const pdf::ParsedPDF&) { return false; },
                                     [](const pdf::Deadline&, pdf::ParsedPDF&) {}};
    return pdf::parsePDFWith(deadline, doc, rows, noOCR);
  });
  pdf::setSignalEvaluator([](pdf::pdfScoringContext& ctx) {
    if (ctx.parsed.Text.find("crash in signal") != std::string::npos) faultingWrite();
    pdf::evaluatePDFSignals(ctx);
  });
}

}  // namespace

int main(int argc, char** argv) {
  pdf::worker::WorkerEntry entry;
  entry.setup = install;
  return pdf::worker::runPDFWorker(argc, argv, entry);
}
