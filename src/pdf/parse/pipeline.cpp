#include "pdf/parse/pipeline.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "base/crash.h"
#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "pdf/guarded_unit.h"

namespace pdf {

std::string extractorCrashPrefix(const ExtractorRow& row) {
  return base::format("[pdf_parser] %s", row.crashLabel);
}

// The line that runGuarded logs with the row's prefix.
std::string extractorCrashLine(const ExtractorRow& row) {
  return extractorCrashPrefix(row) + " PANIC: %v\nstack:\n%s";
}

std::optional<std::string> runGuarded(std::string_view logPrefix, const std::function<void()>& fn) {
  std::optional<std::string> crash;
  try {
    fn();
  } catch (const std::exception& e) {
    crash = e.what();
  } catch (...) {
    crash = "unknown exception";
  }
  if (crash) {
    base::log::printf("%s PANIC: %v\nstack:\n%s", logPrefix, *crash,
                      base::TrustedText{base::currentStack()});
  }
  return crash;
}

namespace {

int64_t sinceMs(const base::Clock& clock, int64_t startMono) {
  return (clock.monoNanos() - startMono) / 1000000;
}

}  // namespace

int textThreadsFor(size_t cores, size_t documents) {
  const size_t share = cores / std::max<size_t>(documents, 1);
  return static_cast<int>(std::clamp<size_t>(share, 1, kMaxTextThreads));
}

namespace {

int threadsOf(const ParseRun& run) {
  if (run.textThreads > 0) return std::clamp(run.textThreads, 1, kMaxTextThreads);
  return textThreadsFor(std::thread::hardware_concurrency(), 1);
}

}  // namespace

bool usableRecord(const ParsedPDF& rec) {
  return !rec.Producer.empty() || !rec.Text.empty() || !rec.Images.empty();
}

void logOCRGate(const ParsedPDF& rec, const std::optional<base::Error>& deadlineErr,
                bool imageOnly) {
  base::log::printf("[pdf_parser] OCR gate check: ctx.Err=%v textlen=%d images=%d imageonly=%v",
                    deadlineErr ? deadlineErr->message() : std::string("<nil>"),
                    base::trimSpace(rec.Text).size(), rec.Images.size(), imageOnly);
}

ParseOutcome parsePDFWith(const Deadline& deadline, std::string_view doc,
                          std::span<const ExtractorRow> rows, const OCRStage& ocr,
                          const ParseRun& run) {
  ParseOutcome out;
  if (doc.empty()) {
    out.err = base::Error("empty PDF body");
    return out;
  }
  ParsedPDF rec;
  ScanText scanText;
  // The object-model stages read one opened document; it goes when they
  // are done.
  auto opened = std::make_unique<OpenedDocument>(doc);
  const int threads = threadsOf(run);
  const base::Clock& clock = deadline.clock();
  StageObserver* observer = run.stages;
  for (const ExtractorRow& st : rows) {
    // Once the deadline has passed, this stage and all later ones are
    // skipped; a stage that has started runs to its end.
    if (deadline.expired()) break;
    int64_t start = clock.monoNanos();
    // Each stage extracts into locals and stores only at its end, so a crash
    // leaves the record as it was; `crashed` then stores the empty result.
    GuardedUnit unit(st.label);
    if (observer != nullptr) observer->started(st.label);
    // A stage that crashed in an earlier run of this document (in a worker
    // that the crash ended) is not run again; it stores its crash result.
    // Nor is one whose result an earlier run delivered.
    std::optional<std::string> crash = unit.knownCrash();
    const bool replayed = !crash && observer != nullptr && observer->replay(st.label, rec);
    if (!crash && !replayed) {
      crash = runGuarded(extractorCrashPrefix(st), [&] {
        ExtractContext x{doc, deadline, rec, &scanText, opened.get(), threads, run.kitHashes};
        st.run(x);
      });
    }
    if (crash) st.crashed(rec, base::Error(base::format(st.crashFormat, *crash)));
    base::log::printf("[pdf_parser] %s took %dms", st.label, sinceMs(clock, start));
    if (observer != nullptr) observer->ended(st.label, rec);
  }
  opened.reset();

  if (observer != nullptr) observer->started(kOCRStage);
  bool imageOnly = ocr.gate(rec);
  std::optional<base::Error> dlErr = deadline.err();
  logOCRGate(rec, dlErr, imageOnly);
  if (!dlErr && imageOnly) {
    int64_t start = clock.monoNanos();
    if (observer == nullptr || !observer->replay(kOCRStage, rec)) ocr.run(deadline, rec);
    base::log::printf("[pdf_parser] %s took %dms", kOCRStage, sinceMs(clock, start));
  }
  if (observer != nullptr) observer->ended(kOCRStage, rec);

  if (!usableRecord(rec)) out.err = deadline.err();
  out.record = std::move(rec);
  return out;
}

}  // namespace pdf
