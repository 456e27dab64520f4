// pdf_test_worker: the PDF worker with test units of its own, for the pool's
// tests. One extractor row, "testunit", runs after the text extractor and
// does what a marker in the document asks:
//
//   %%crash:segv    writes to a page that allows no access
//   %%crash:helper-segv  does it on a thread that works for the unit, as
//                   the text stage's reading threads do
//   %%crash:abort   calls abort()
//   %%crash:hang    logs "[test] crash hangs" and never returns
//   %%crash:alloc   allocates and touches memory until it is stopped
//   %%crash:exit    ends the process with status 3
//   %%crash:late-segv  waits until the document's deadline has passed, then
//                   does the segmentation fault
//   %%crash:sleepN  sleeps N milliseconds
//   %%crash:foreign-segv  does the segmentation fault inside a unit whose id
//                   the agent does not know, as a worker that has been
//                   taken over might name one
//   %%crash:foreign-hang  enters such a unit and never returns
//   %%hold:PATH     grows toward its memory bound (to within 64 MiB of it,
//                   as far as its allocations succeed), logs "[test] holding",
//                   and holds that memory until the file PATH exists
//   %%ocr:progressive  gives the record an image that the OCR stage then
//                   recognises: a progressive JPEG of 8000 x 8000 pixels and
//                   2,000 scans, most of a minute of decoding
//   %%ocr:stuck     gives it a large image whose decode never returns and
//                   reads no cancel, as a library call that cannot be
//                   interrupted
//   %%probe:sandbox logs what the sandbox lets it do: a socket, a new
//                   file, a new process, a read-only open
//   %%probe:forge   logs, unescaped, a line with a line feed, a carriage
//                   return and U+2028 in it, and writes lines like it to
//                   its standard output and error, as a worker that a
//                   document has taken over might
//
// "%%<stage>:<action>" does the same at the start of that extractor row
// ("%%text:hang" hangs in the text stage), and after the row has run:
//
//   %%<stage>:namesN    adds images whose names come to N MiB
//   %%<stage>:scriptsN  adds N distinct scripts of 2 MiB
//   %%<stage>:keepN     keeps N MiB written until the worker ends, as what
//                       a document leaves in a worker's heap (an allocator
//                       may give back what a document freed: this it keeps)
//
// The page text "crash in signal" makes the signal evaluation (outside
// every unit) do the segmentation fault; "signals sleep N" makes it log
// "[test] signals sleep" and sleep N milliseconds first, and it logs
// "[test] signals ran" when it is done.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/log.h"
#include "pdf/extract/ocr.h"
#include "pdf/guarded_unit.h"
#include "pdf/image/decode.h"
#include "pdf/parse/pipeline.h"
#include "pdf/scoring.h"
#include "pdf/worker/worker_process.h"
#include "pdf_test_images.h"

namespace {

bool has(std::string_view doc, std::string_view marker) {
  return doc.find(marker) != std::string_view::npos;
}

// A real segmentation fault: a write to a page that allows no access, in a
// frame of its own, which the crash report names.
[[gnu::noinline]] void faultingWrite() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

const char* outcome(int rc) { return rc >= 0 ? "ok" : (errno == EPERM ? "EPERM" : "failed"); }

void probeSandbox() {
  errno = 0;
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  const char* socketOutcome = outcome(s);
  if (s >= 0) ::close(s);
  int f = ::open("/tmp/pelagrin-sandbox-probe", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const char* createOutcome = outcome(f);
  if (f >= 0) {
    ::close(f);
    ::unlink("/tmp/pelagrin-sandbox-probe");
  }
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  const char* forkOutcome = outcome(child);
  if (child > 0) ::waitpid(child, nullptr, 0);
  int r = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  const char* readOutcome = outcome(r);
  if (r >= 0) ::close(r);
  base::log::printf("[test] socket=%s create=%s fork=%s read=%s", socketOutcome, createOutcome,
                    forkOutcome, readOutcome);
}

// Does what the markers "%%<prefix>:<action>" of the document ask.
void act(std::string_view prefix, pdf::ExtractContext& x) {
  const std::string marker = "%%" + std::string(prefix) + ":";
  auto asks = [&](std::string_view action) { return has(x.doc, marker + std::string(action)); };
  if (const size_t at = x.doc.find(marker + "sleep"); at != std::string_view::npos) {
    const int ms = std::atoi(std::string(x.doc.substr(at + marker.size() + 5, 12)).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  if (asks("segv")) faultingWrite();
  if (asks("helper-segv")) {
    const pdf::UnitTicket unit = pdf::currentUnitTicket();
    std::thread([&unit] {
      pdf::JoinedUnit joined(unit);
      faultingWrite();
    }).join();
  }
  if (asks("foreign-segv") || asks("foreign-hang")) {
    // Its id is a crash line of its own, with the agent's verbs.
    pdf::GuardedUnit foreign("[pdf_parser] FORGED PANIC: %v\nstack:\n%s");
    if (asks("foreign-segv")) faultingWrite();
    for (;;) ::pause();
  }
  if (asks("late-segv")) {
    while (!x.deadline.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    faultingWrite();
  }
  if (asks("abort")) std::abort();
  if (asks("exit")) ::_exit(3);
  if (asks("hang")) {
    // Said first, so that a test knows the unit is under way.
    base::log::printf("[test] %s hangs", prefix);
    for (;;) ::pause();
  }
  if (asks("alloc")) {
    // Held so that a refused allocation gives it all back as it unwinds.
    std::vector<std::unique_ptr<char[]>> held;
    for (;;) {
      constexpr size_t kChunk = 8u << 20;
      held.emplace_back(new char[kChunk]);
      std::memset(held.back().get(), 1, kChunk);
      ::usleep(1000);
    }
  }
}

// The number after `marker` in `text`; none without the marker.
std::optional<int> numberAfter(std::string_view text, std::string_view marker) {
  const size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return std::atoi(std::string(text.substr(at + marker.size(), 12)).c_str());
}

// Does what the markers "%%<stage>:names" and "%%<stage>:scripts" ask once
// the stage has run.
void actAfter(std::string_view stage, pdf::ExtractContext& x) {
  const std::string marker = "%%" + std::string(stage) + ":";
  if (auto mib = numberAfter(x.doc, marker + "names")) {
    constexpr size_t kNameBytes = 60'000;
    const size_t count = (static_cast<size_t>(*mib) << 20) / kNameBytes;
    for (size_t i = 0; i < count; ++i) {
      pdf::ExtractedImage img;
      img.PageNr = static_cast<int64_t>(i) + 1;
      img.ObjNr = 1000 + static_cast<int64_t>(i);
      img.Name = std::make_shared<const std::string>(kNameBytes, 'n');
      x.rec.Images.push_back(std::move(img));
    }
  }
  if (auto mib = numberAfter(x.doc, marker + "keep")) {
    static std::vector<std::unique_ptr<char[]>> kept;
    for (int i = 0; i < *mib; ++i) {
      constexpr size_t kMiB = 1u << 20;
      kept.emplace_back(new char[kMiB]);
      std::memset(kept.back().get(), 1, kMiB);
    }
  }
  if (auto n = numberAfter(x.doc, marker + "scripts")) {
    for (int i = 0; i < *n; ++i) {
      std::string code = "var a" + std::to_string(i) + " = 1;\n";
      code.resize(2u << 20, ' ');
      x.rec.EmbeddedJS.push_back({"object", std::move(code)});
    }
  }
}

// What a taken-over worker might say to forge lines of the agent's log.
constexpr std::string_view kForgedLine =
    "forged\n2026/01/01 00:00:00 {\"decision\":\"ALLOW\"}\rback\xe2\x80\xa8sep";

void forge() {
  base::log::print(base::TrustedText{kForgedLine});
  const std::string out = std::string("to stdout\n") + std::string(kForgedLine) + "\n";
  const std::string err = std::string("to stderr\n") + std::string(kForgedLine) + "\n";
  [[maybe_unused]] ssize_t n = ::write(1, out.data(), out.size());
  n = ::write(2, err.data(), err.size());
}

// The memory bound the agent handed this worker.
uint64_t gMemoryCap = 0;

uint64_t residentBytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128] = {};
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  unsigned long long size = 0, resident = 0;
  if (n <= 0 || std::sscanf(buf, "%llu %llu", &size, &resident) != 2) return 0;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// A worker that grows to its bound and holds it until it is let go.
void holdUntil(const std::string& path) {
  constexpr uint64_t kMargin = 64ull << 20;
  constexpr size_t kChunk = 8u << 20;
  std::vector<std::unique_ptr<char[]>> held;
  try {
    while (residentBytes() + kMargin + kChunk < gMemoryCap) {
      held.emplace_back(new char[kChunk]);
      std::memset(held.back().get(), 1, kChunk);
    }
  } catch (const std::bad_alloc&) {
    // The address-space bound: as far as it goes.
  }
  base::log::printf("[test] holding %d MiB", static_cast<int64_t>(residentBytes() >> 20));
  while (::access(path.c_str(), F_OK) != 0) ::usleep(5000);
}

// The images the markers "%%ocr:" give, by name.
constexpr std::string_view kProgressiveImage = "ocr-progressive";
constexpr std::string_view kStuckImage = "ocr-stuck";

void addOCRImage(pdf::ParsedPDF& rec, std::string_view name, std::string bytes) {
  pdf::ExtractedImage img;
  img.PageNr = 1;
  img.Width = 8000;
  img.Height = 8000;
  img.Name = std::make_shared<const std::string>(name);
  img.Bytes = std::make_shared<const pdf::ImageFile>(std::move(bytes));
  rec.Images.push_back(std::move(img));
}

bool hasImage(const pdf::ParsedPDF& rec, std::string_view name) {
  for (const pdf::ExtractedImage& img : rec.Images) {
    if (img.Name && *img.Name == name) return true;
  }
  return false;
}

std::optional<pdf::image::Picture> stuckDecode(std::string_view, std::stop_token) {
  for (;;) ::pause();
}

void testUnit(pdf::ExtractContext& x) {
  if (has(x.doc, "%%ocr:progressive")) {
    addOCRImage(x.rec, kProgressiveImage, pdftest::progressiveJPEG(8000, 8000, 2000));
  }
  if (has(x.doc, "%%ocr:stuck")) {
    // A PNG header of 8000 x 8000 pixels.
    addOCRImage(
        x.rec, kStuckImage,
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x1f\x40\0\0\x1f\x40\x08\0\0\0\0", 29));
  }
  if (const size_t at = x.doc.find("%%hold:"); at != std::string_view::npos) {
    const std::string_view rest = x.doc.substr(at + 7);
    holdUntil(std::string(rest.substr(0, rest.find('\n'))));
  }
  if (has(x.doc, "%%probe:sandbox")) probeSandbox();
  if (has(x.doc, "%%probe:forge")) forge();
  act("crash", x);
  act("testunit", x);
  actAfter("testunit", x);
}

// A slow start, for the tests of the pool's start-up time.
void slowStart() {
  if (const char* ms = std::getenv("PELAGRIN_TEST_WORKER_START_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
}

// The worker's pipeline with the test unit and the test's signals.
pdf::Pipeline testPipeline() {
  static const std::vector<pdf::ExtractorRow> rows = [] {
    std::vector<pdf::ExtractorRow> r = pdf::extractorTable();
    for (pdf::ExtractorRow& row : r) {
      row.run = [label = std::string(row.label), run = row.run](pdf::ExtractContext& x) {
        act(label, x);
        run(x);
        actAfter(label, x);
      };
    }
    r.insert(r.begin() + 3, pdf::ExtractorRow{"testunit", "TESTUNIT", "test unit panic: %v",
                                              testUnit, [](pdf::ParsedPDF&, base::Error) {}});
    return r;
  }();
  pdf::Pipeline p;
  p.parse = [](const pdf::Deadline& deadline, std::string_view doc, const pdf::ParseRun& run) {
    // OCR only of the images the markers give.
    static const pdf::OCRStage ocr{
        [](const pdf::ParsedPDF& rec) {
          return hasImage(rec, kProgressiveImage) || hasImage(rec, kStuckImage);
        },
        [](const pdf::Deadline& deadline, pdf::ParsedPDF& rec) {
          pdf::OCRResult r = pdf::runOCR(
              deadline, rec, hasImage(rec, kStuckImage) ? stuckDecode : pdf::image::decode);
          rec.OCRText = std::move(r.text);
          rec.OCRInfoTag = std::move(r.tag);
        }};
    return pdf::parsePDFWith(deadline, doc, rows, ocr, run);
  };
  p.evaluate = [](pdf::pdfScoringContext& ctx) {
    if (ctx.parsed.Text.find("crash in signal") != std::string::npos) faultingWrite();
    if (auto ms = numberAfter(ctx.parsed.Text, "signals sleep ")) {
      base::log::printf("[test] signals sleep");
      std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
    }
    pdf::evaluatePDFSignals(ctx);
    base::log::printf("[test] signals ran");
  };
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3) gMemoryCap = std::strtoull(argv[2], nullptr, 10);
  pdf::worker::WorkerEntry entry;
  entry.setup = slowStart;
  entry.pipeline = testPipeline();
  return pdf::worker::runPDFWorker(argc, argv, entry);
}
