#include "pdf/parse/pipeline.h"

#include <exception>
#include <utility>

#include "base/crash.h"
#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "pdf/guarded_unit.h"

namespace pdf {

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

ParseOutcome parsePDFWith(const Deadline& deadline, std::string_view doc,
                          std::span<const ExtractorRow> rows, const OCRStage& ocr) {
  ParseOutcome out;
  if (doc.empty()) {
    out.err = base::Error("empty PDF body");
    return out;
  }
  ParsedPDF rec;
  ScanText scanText;
  const base::Clock& clock = deadline.clock();
  for (const ExtractorRow& st : rows) {
    // Once the deadline has passed, this stage and all later ones are
    // skipped; a stage that has started runs to its end.
    if (deadline.expired()) break;
    int64_t start = clock.monoNanos();
    // Each stage extracts into locals and stores only at its end, so a crash
    // leaves the record as it was; `crashed` then stores the empty result.
    const std::string prefix = base::format("[pdf_parser] %s", st.crashLabel);
    GuardedUnit unit(prefix + " PANIC: %v\nstack:\n%s");
    // A stage that crashed in an earlier run of this document (in a worker
    // that the crash ended) is not run again; it stores its crash result.
    std::optional<std::string> crash = unit.knownCrash();
    if (!crash) {
      crash = runGuarded(prefix, [&] {
        ExtractContext x{doc, deadline, rec, &scanText};
        st.run(x);
      });
    }
    if (crash) st.crashed(rec, base::Error(base::format(st.crashFormat, *crash)));
    base::log::printf("[pdf_parser] %s took %dms", st.label, sinceMs(clock, start));
  }

  bool imageOnly = ocr.gate(rec);
  std::optional<base::Error> dlErr = deadline.err();
  base::log::printf("[pdf_parser] OCR gate check: ctx.Err=%v textlen=%d images=%d imageonly=%v",
                    dlErr ? dlErr->message() : std::string("<nil>"),
                    base::trimSpace(rec.Text).size(), rec.Images.size(), imageOnly);
  if (!dlErr && imageOnly) {
    int64_t start = clock.monoNanos();
    ocr.run(deadline, rec);
    base::log::printf("[pdf_parser] %s took %dms", "ocr", sinceMs(clock, start));
  }

  bool usable = !rec.Producer.empty() || !rec.Text.empty() || !rec.Images.empty();
  if (!usable) out.err = deadline.err();
  out.record = std::move(rec);
  return out;
}

}  // namespace pdf
