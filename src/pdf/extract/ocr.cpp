#include "pdf/extract/ocr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/crash.h"
#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/test_setting.h"
#include "pdf/guarded_unit.h"
#include "pdf/image/decode.h"
#include "platform/file_stamps.h"
#include "platform/libraries.h"

namespace pdf {

namespace {

constexpr int64_t kSubstantialPixels = 250'000;
constexpr size_t kMaxCandidates = 4;

// Width x Height >= 250,000, without forming the product.
bool isLarge(int64_t w, int64_t h) { return w >= 1 && h >= 1 && w > (kSubstantialPixels - 1) / h; }

// The message of a caught crash.
std::string crashValue(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

// One engine uses one core. OMP_THREAD_LIMIT=1 is set before any engine
// starts (here, while the process is still single-threaded), but the OpenMP
// runtime that Tesseract links read its environment when it was loaded, so
// each worker also turns its parallel regions off (a setting of the calling
// thread): without that an engine's threads spin against each other on a
// busy machine and one page takes tens of seconds instead of a tenth of one.
using SetMaxActiveLevels = void (*)(int);
SetMaxActiveLevels setMaxActiveLevels = nullptr;

[[maybe_unused]] const bool kOneThreadPerEngine = [] {
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  setMaxActiveLevels =
      reinterpret_cast<SetMaxActiveLevels>(platform::loadedSymbol("omp_set_max_active_levels"));
  // Leptonica reports decoding trouble on standard error; the stage logs
  // what it needs itself.
  setMsgSeverity(L_SEVERITY_NONE);
  return true;
}();

void oneThreadInThisWorker() {
  if (setMaxActiveLevels != nullptr) setMaxActiveLevels(0);
}

// At most as many recognitions at once as the machine has cores.
class RecognitionSlots {
 public:
  RecognitionSlots() {
    const unsigned n = std::thread::hardware_concurrency();
    free_ = n == 0 ? 1 : static_cast<int>(n);
  }
  // Waits for a slot; false when `cancel` is requested first.
  bool acquire(std::stop_token cancel) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, cancel, [&] { return free_ > 0; })) return false;
    --free_;
    return true;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  int free_ = 1;
};

RecognitionSlots& slots() {
  static auto* s = new RecognitionSlots;
  return *s;
}

// The picture as the engine's image: 8-bit grey for a grey picture, 32-bit
// RGB for the others (a transparent pixel over white); none when it cannot
// be made or `cancel` was asked (read once per band of rows).
Pix* pixOf(const image::Picture& p, const std::stop_token& cancel) {
  const bool gray = p.kind == image::Picture::Kind::Gray || p.kind == image::Picture::Kind::Gray16;
  Pix* pix =
      pixCreate(static_cast<l_int32>(p.width), static_cast<l_int32>(p.height), gray ? 8 : 32);
  if (pix == nullptr) return nullptr;
  l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (int64_t y = 0; y < p.height; ++y) {
    if (y % image::kRowBand == 0 && cancel.stop_requested()) {
      pixDestroy(&pix);
      return nullptr;
    }
    l_uint32* line = data + y * wpl;
    for (int64_t x = 0; x < p.width; ++x) {
      const size_t i = static_cast<size_t>(y * p.width + x);
      if (gray) {
        const unsigned v = p.kind == image::Picture::Kind::Gray ? p.pix8[i] : p.pix16[i] >> 8;
        SET_DATA_BYTE(line, x, v);
        continue;
      }
      uint32_t r = 0, g = 0, b = 0, a = 0;
      p.rgba64(x, y, r, g, b, a);
      const uint32_t white = 0xffff - a;
      line[x] = (((r + white) >> 8) << L_RED_SHIFT) | (((g + white) >> 8) << L_GREEN_SHIFT) |
                (((b + white) >> 8) << L_BLUE_SHIFT);
    }
  }
  return pix;
}

// The engine's image of one candidate, decoded by `decode` within the pixel
// cap; the error says why there is none.
base::Result<Pix*> engineImage(std::string_view bytes, CandidateDecoder decode,
                               const std::stop_token& cancel) {
  const std::optional<image::Size> s = image::decodeConfig(bytes);
  if (!s) return base::Error("image format not recognised");
  if (!image::withinPixelCap(s->width, s->height)) {
    return base::Error(
        base::format("image of %dx%d pixels is too large to decode", s->width, s->height));
  }
  Pix* pix = nullptr;
  if (std::optional<image::Picture> p = decode(bytes, cancel)) pix = pixOf(*p, cancel);
  if (pix == nullptr) {
    return base::Error(cancel.stop_requested() ? "image decode cancelled"
                                               : "image could not be decoded");
  }
  return pix;
}

// One OCR run shared by the waiting request and its worker.
struct OCRJob {
  // Owned by the worker once it starts, which decodes each in turn; each
  // file is made before the worker starts.
  std::vector<std::shared_ptr<const ImageFile>> candidates;
  std::stop_source cancel;  // the request gave up (or the process ends)
  std::stop_source done;    // the result is in
  std::mutex mu;
  std::optional<OCRResult> result;          // room for exactly one result
  UnitObserver* units = nullptr;            // the observer of the run that starts it
  CandidateDecoder decode = image::decode;  // the worker's decode of each candidate
};

// Workers of abandoned runs: cancelled, joined once they end, and at the
// end of the process.
class AbandonedWorkers {
 public:
  void add(std::jthread worker, std::shared_ptr<OCRJob> job) {
    std::lock_guard lock(mu_);
    reap();
    entries_.push_back({std::move(worker), std::move(job)});
  }
  ~AbandonedWorkers() {
    std::lock_guard lock(mu_);
    for (auto& e : entries_) e.job->cancel.request_stop();
    entries_.clear();  // joins
  }
  // True once every worker has put its result in (it then only returns),
  // looked at every kLook for at most `wait`.
  bool waitUntilEnded(base::Duration wait) {
    constexpr auto kLook = std::chrono::milliseconds(5);
    const auto until = std::chrono::steady_clock::now() + wait.chrono();
    for (;;) {
      {
        std::lock_guard lock(mu_);
        reap();
        if (entries_.empty()) return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(kLook);
    }
  }

 private:
  struct Entry {
    std::jthread worker;
    std::shared_ptr<OCRJob> job;
  };
  void reap() {
    entries_.remove_if([](Entry& e) { return e.job->done.stop_requested(); });
  }
  std::mutex mu_;
  std::list<Entry> entries_;
};

AbandonedWorkers& abandoned() {
  static AbandonedWorkers workers;
  return workers;
}

// Tesseract's progress callback: true stops the recognition.
bool cancelRecognition(void* job, int) {
  return static_cast<OCRJob*>(job)->cancel.stop_requested();
}

// Starting an engine and ending one reach Tesseract's process-wide state,
// which the library leaves unguarded: its global parameters (Init sets
// "debug_file", one of them) and what the engines' dictionaries share. So
// engines start and end one at a time, also when an abandoned run ends its
// engine while the next run starts one; recognitions in started engines
// run side by side.
std::mutex& engineLifeMu() {
  static auto* mu = new std::mutex;
  return *mu;
}

void endEngine(tesseract::TessBaseAPI& api) {
  std::lock_guard lock(engineLifeMu());
  api.End();
}

// Starts `api` with English; the error says why it could not. Init reads
// the language data from the folder that TESSDATA_PREFIX names.
std::optional<base::Error> initEngine(tesseract::TessBaseAPI& api) {
  const std::vector<std::string> vars = {"debug_file"};
  const std::vector<std::string> values = {"/dev/null"};
  std::unique_lock lock(engineLifeMu());
  if (api.Init(nullptr, "eng", tesseract::OEM_DEFAULT, nullptr, 0, &vars, &values, false) == 0)
    return std::nullopt;
  lock.unlock();
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  return base::Error(base::format(
      "could not initialize tesseract: failed loading language 'eng' from the tessdata "
      "folder %q",
      prefix != nullptr ? prefix : ""));
}

// What the language data the environment names looks like now: the folder
// and the size and time of its English data file.
std::string languageDataKey() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  std::string key = prefix != nullptr ? prefix : "";
  std::string file = key + (key.empty() || key.back() == '/' ? "" : "/") + "eng.traineddata";
  if (auto stamp = platform::systemFileStamps().stat(file)) {
    key += base::format("|%d|%d|%d", stamp->size, stamp->modTime.unixSeconds(),
                        stamp->modTime.nanosecond());
  } else {
    key += "|missing";
  }
  return key;
}

// Whether an engine starts with the language data as they are now: known
// from the last engine that started with the same data, else found out by
// starting one.
class EngineStarts {
 public:
  std::optional<base::Error> loadError() {
    std::string key = languageDataKey();
    {
      std::lock_guard lock(mu_);
      if (known_ && key_ == key) return err_;
    }
    tesseract::TessBaseAPI api;
    std::optional<base::Error> err = initEngine(api);
    endEngine(api);
    remember(key, err);
    return err;
  }
  void remember(std::string key, std::optional<base::Error> err) {
    std::lock_guard lock(mu_);
    known_ = true;
    key_ = std::move(key);
    err_ = std::move(err);
  }

 private:
  std::mutex mu_;
  bool known_ = false;
  std::string key_;
  std::optional<base::Error> err_;
};

EngineStarts& engineStarts() {
  static auto* e = new EngineStarts;
  return *e;
}

// The engine of one run, started when the first image has been decoded: a
// run whose images all fail to decode needs no engine, only whether one
// would have started (an engine that cannot start makes the run
// "pdf_ocr_unavailable" whatever its images).
class Engine {
 public:
  Engine() = default;
  ~Engine() {
    if (started_) endEngine(api_);
    if (pix_ != nullptr) pixDestroy(&pix_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  base::Result<void> setImage(std::string_view bytes, const OCRJob& job) {
    if (started_ && initErr_) return *initErr_;
    if (pix_ != nullptr) pixDestroy(&pix_);
    base::Result<Pix*> image = engineImage(bytes, job.decode, job.cancel.get_token());
    if (!image) {
      if (!started_ && !job.cancel.stop_requested()) {
        if (std::optional<base::Error> e = engineStarts().loadError()) return *e;
      }
      return image.error();
    }
    pix_ = *image;
    if (!started_) {
      started_ = true;
      std::string key = languageDataKey();
      initErr_ = initEngine(api_);
      engineStarts().remember(std::move(key), initErr_);
    }
    if (initErr_) return *initErr_;
    api_.SetImage(pix_);
    return base::success();
  }

  base::Result<std::string> text(OCRJob& job) {
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = cancelRecognition;
    monitor.cancel_this = &job;
    if (api_.Recognize(&monitor) != 0) {
      return base::Error(job.cancel.stop_requested() ? "recognition cancelled"
                                                     : "recognition failed");
    }
    std::unique_ptr<char[]> t(api_.GetUTF8Text());
    if (!t) return base::Error("no text from the recognition");
    return std::string(t.get());
  }

 private:
  tesseract::TessBaseAPI api_;
  bool started_ = false;
  std::optional<base::Error> initErr_;
  Pix* pix_ = nullptr;
};

// Recognises the candidates in order: the text of each, trimmed, followed
// by a line feed. The first failure that says the engine or its language
// data cannot be loaded ends the run with "pdf_ocr_unavailable".
OCRResult ocrExtractImages(OCRJob& job) {
  Engine engine;
  std::string out;
  for (const std::shared_ptr<const ImageFile>& candidate : job.candidates) {
    if (job.cancel.stop_requested()) break;
    if (auto r = engine.setImage(candidate->bytes(), job); !r) {
      if (job.cancel.stop_requested()) break;
      if (isTesseractUnavailable(r.error())) return {"", "pdf_ocr_unavailable"};
      base::log::printf("[pdf_ocr] SetImageFromBytes: %v", r.error());
      continue;
    }
    auto t = engine.text(job);
    if (!t) {
      if (isTesseractUnavailable(t.error())) return {"", "pdf_ocr_unavailable"};
      base::log::printf("[pdf_ocr] client.Text: %v", t.error());
      continue;
    }
    const std::string_view trimmed = base::trimSpace(*t);
    if (trimmed.empty()) continue;
    out.append(trimmed);
    out += '\n';
  }
  return {out, ""};
}

void ocrWorker(std::stop_token stop, std::shared_ptr<OCRJob> job) {
  // Stopping the thread (at the end of the process) cancels the run.
  std::stop_callback onStop(stop, [&] { job->cancel.request_stop(); });
  oneThreadInThisWorker();
  OCRResult r;
  UnitRun run(job->units);
  GuardedUnit unit(kOCRWorkerUnit.id);
  try {
    if (unit.knownCrash()) {
      r = {"", "pdf_ocr_error"};
    } else if (slots().acquire(job->cancel.get_token())) {
      try {
        r = ocrExtractImages(*job);
      } catch (...) {
        slots().release();
        throw;
      }
      slots().release();
    } else {
      r = {"", "pdf_ocr_timeout"};
    }
  } catch (...) {
    base::log::printf(kOCRWorkerUnit.crashLine, crashValue(std::current_exception()),
                      base::TrustedText{base::currentStack()});
    r = {"", "pdf_ocr_error"};
  }
  {
    std::lock_guard lock(job->mu);
    job->result = std::move(r);
  }
  job->done.request_stop();
}

OCRResult runOCRUnguarded(const Deadline& deadline, const ParsedPDF* rec, CandidateDecoder decode) {
  if (rec == nullptr) return {"", "pdf_ocr_error"};
  // Choosing the candidates reads their headers only; decoding them is the
  // worker's, within the budget.
  std::vector<std::shared_ptr<const ImageFile>> chosen = ocrCandidates(*rec);
  if (chosen.empty()) return {};
  if (deadline.expired()) return {"", "pdf_ocr_timeout"};
  // A file made from the image's pixels is made here, on the request's
  // thread (its library object is not the worker's to read), within the
  // deadline.
  for (const std::shared_ptr<const ImageFile>& c : chosen) {
    if (!c->bytesBefore(deadline)) return {"", "pdf_ocr_timeout"};
  }
  base::Duration budget = ocrBudget();
  if (deadline.remaining() < budget) budget = deadline.remaining();
  if (budget <= base::Duration(0)) return {"", "pdf_ocr_timeout"};

  auto job = std::make_shared<OCRJob>();
  job->candidates = std::move(chosen);
  job->units = unitObserver();
  job->decode = decode;
  std::jthread worker(ocrWorker, job);
  // Woken early when the result is in; the clock paces the wait.
  const bool timedOut = deadline.clock().sleepFor(budget, job->done.get_token());
  if (!timedOut || job->done.stop_requested()) {
    worker.join();
    std::lock_guard lock(job->mu);
    return job->result ? *job->result : OCRResult{"", "pdf_ocr_error"};
  }
  if (auto err = deadline.err()) {
    base::log::printf("[pdf_ocr] request context done before OCR finished: %v", *err);
  } else {
    base::log::printf(
        "[pdf_ocr] OCR exceeded budget %v — abandoning (the worker runs on until the "
        "recognition call returns; it is asked to cancel)",
        budget);
  }
  job->cancel.request_stop();
  abandoned().add(std::move(worker), job);
  return {"", "pdf_ocr_timeout"};
}

}  // namespace

base::Duration ocrBudget() {
  static const base::Duration budget =
      base::testMillisecondsFromEnvironment("PELAGRIN_TEST_OCR_TIMEOUT_MS").value_or(ocrTimeout);
  return budget;
}

bool hasMeaningfulText(std::string_view text) { return base::trimSpace(text).size() > 16; }

bool hasSubstantialImage(const ParsedPDF& rec) {
  GuardedUnit unit(kSubstantialImageUnit.id);
  if (unit.knownCrash()) return false;
  try {
    for (const ExtractedImage& img : rec.Images) {
      if (img.Width < 1 || img.Height < 1) {
        // No stated size: the image file's header tells it (a file of this
        // kind is the stored data, never one still to be made).
        if (!img.hasBytes()) continue;
        std::optional<image::Size> s = image::decodeConfig(img.bytes());
        if (s && isLarge(s->width, s->height)) return true;
        continue;
      }
      if (isLarge(img.Width, img.Height)) return true;
    }
  } catch (...) {
    base::log::printf(kSubstantialImageUnit.crashLine, crashValue(std::current_exception()),
                      base::TrustedText{base::currentStack()});
  }
  return false;
}

bool isImageOnlyContent(const ParsedPDF& rec) {
  return !hasMeaningfulText(rec.Text) && hasSubstantialImage(rec);
}

std::optional<std::string> toPNG(std::string_view bytes, std::stop_token cancel) {
  base::Result<Pix*> made = engineImage(bytes, image::decode, cancel);
  if (!made) return std::nullopt;
  Pix* pix = *made;
  l_uint8* out = nullptr;
  size_t n = 0;
  const bool ok = pixWriteMem(&out, &n, pix, IFF_PNG) == 0 && out != nullptr;
  pixDestroy(&pix);
  if (!ok) return std::nullopt;
  std::string png(reinterpret_cast<const char*>(out), n);
  lept_free(out);
  return png;
}

std::vector<std::string> ocrCandidateImages(const ParsedPDF& rec) {
  std::vector<std::string> out;
  for (const std::shared_ptr<const ImageFile>& c : ocrCandidates(rec)) {
    std::optional<std::string> png = toPNG(c->bytes());
    out.push_back(png ? std::move(*png) : std::string(c->bytes()));
  }
  return out;
}

std::vector<std::shared_ptr<const ImageFile>> ocrCandidates(const ParsedPDF& rec) {
  std::vector<std::shared_ptr<const ImageFile>> out;
  for (const ExtractedImage& img : rec.Images) {
    if (out.size() >= kMaxCandidates) break;
    if (!img.hasBytes()) continue;
    int64_t w = img.Width, h = img.Height;
    if (w <= 0 || h <= 0) {
      if (std::optional<image::Size> s = image::decodeConfig(img.bytes())) {
        w = s->width;
        h = s->height;
      }
    }
    if (!isLarge(w, h)) continue;
    out.push_back(img.Bytes);
  }
  return out;
}

bool isTesseractUnavailable(const base::Error& err) {
  const std::string m = base::toLower(err.message());
  for (const char* needle : {"failed loading language", "tessdata", "please make sure the tessdata",
                             "could not initialize tesseract", "data path"}) {
    if (m.find(needle) != std::string::npos) return true;
  }
  return false;
}

OCRResult runOCR(const Deadline& deadline, const ParsedPDF* rec, CandidateDecoder decode) {
  GuardedUnit unit(kRunOCRUnit.id);
  if (unit.knownCrash()) return {"", "pdf_ocr_error"};
  try {
    return runOCRUnguarded(deadline, rec, decode);
  } catch (...) {
    base::log::printf(kRunOCRUnit.crashLine, crashValue(std::current_exception()),
                      base::TrustedText{base::currentStack()});
    return {"", "pdf_ocr_error"};
  }
}

bool waitForAbandonedOCR(base::Duration wait) { return abandoned().waitUntilEnded(wait); }

void warnProvisionalOCRTimeout() {
  if (!ocrTimeoutProvisional) return;
  base::log::printf(
      "[pdf_ocr] WARNING: ocrTimeout=%v is a PROVISIONAL placeholder, NOT measured on this host. "
      "OCR is running with an unmeasured budget. Measure real Tesseract runtime (see "
      "stageDone(\"ocr\") logs), set ocrTimeout deliberately, then flip "
      "ocrTimeoutProvisional=false. TODO(measure).",
      ocrTimeout);
}

}  // namespace pdf
