#include "pdf/extract/ocr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "pdf/parse/pipeline.h"
#include "pdf_test_images.h"
#include "pdf_test_support.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/test_support.h"

namespace pdf {
namespace {

using testsupport::EnvVar;
using testsupport::LogCapture;
using testsupport::ManualClock;
using testsupport::readFile;

const std::string kScanned = PELAGRIN_TESTDATA_DIR "/pdf_ocr/scanned_invoice.pdf";

// A clock on which no time passes: a deadline never expires and a wait
// lasts until it is stopped (at most two minutes of real time), so a test of
// recognition does not depend on how busy the machine is.
class StillClock : public base::Clock {
 public:
  base::Time now() const override { return base::Time{}; }
  int64_t monoNanos() const override { return 0; }
  bool sleepFor(base::Duration, std::stop_token stop) const override {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, std::chrono::minutes(2), [] { return false; });
    return !stop.stop_requested();
  }
};

// Holds every thread but the test's at its next log line (the log reads its
// clock before it writes the line), until release() or the end of the
// object, which waits for the held threads to leave.
class HeldLogLines : public base::Clock {
 public:
  HeldLogLines() : test_(std::this_thread::get_id()) { base::log::setClock(this); }
  ~HeldLogLines() {
    release();
    base::log::setClock(nullptr);
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return held_ == 0; });
  }
  HeldLogLines(const HeldLogLines&) = delete;
  HeldLogLines& operator=(const HeldLogLines&) = delete;

  base::Time now() const override {
    if (std::this_thread::get_id() != test_) {
      std::unique_lock lock(mu_);
      ++held_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
      --held_;
      cv_.notify_all();
    }
    return base::systemClock().now();
  }
  int64_t monoNanos() const override { return base::systemClock().monoNanos(); }
  bool sleepFor(base::Duration d, std::stop_token stop) const override {
    return base::systemClock().sleepFor(d, stop);
  }

  // Waits until some thread is held.
  void waitUntilHeld() const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return held_ > 0; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  const std::thread::id test_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable int held_ = 0;
  bool released_ = false;
};

// The folder of Debian's English data (tesseract-ocr-eng).
std::string tessdataDir() {
  for (const char* d : {"/usr/share/tesseract-ocr/5/tessdata",
                        "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata"}) {
    if (std::filesystem::exists(std::string(d) + "/eng.traineddata")) return d;
  }
  return "";
}

ExtractedImage image(int64_t w, int64_t h, std::shared_ptr<const std::string> bytes = nullptr) {
  ExtractedImage img;
  img.Width = w;
  img.Height = h;
  if (bytes) img.Bytes = std::make_shared<const ImageFile>(*bytes);
  return img;
}

// The scanned page's one image, as the image extractor gives it.
ExtractedImage scannedImage() {
  ParsedPDF rec;
  const std::string doc = readFile(kScanned);
  const Deadline dl(base::systemClock(), std::chrono::seconds(30));
  for (const ExtractorRow& row : extractorTable()) {
    if (std::string(row.label) != "images") continue;
    ExtractContext ctx{doc, dl, rec};
    row.run(ctx);
  }
  return rec.Images.empty() ? ExtractedImage{} : rec.Images[0];
}

TEST(OCRGate, Table) {
  // A PNG of 1000 x 1000 pixels, by its header only.
  std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x03\xe8\0\0\x03\xe8\x08\0\0\0\0", 29);
  auto big = std::make_shared<const std::string>(header);
  struct Case {
    const char* name;
    std::string text;
    std::vector<ExtractedImage> images;
    bool imageOnly;
    size_t candidates;
  };
  const Case cases[] = {
      {"16 bytes of text and 500 x 500", "  0123456789abcdef \n", {image(500, 500, big)}, true, 1},
      {"17 bytes of text", "0123456789abcdefg", {image(500, 500, big)}, false, 1},
      {"499 x 500 is not large", "", {image(499, 500, big)}, false, 0},
      {"size from the header", "", {image(0, 0, big)}, true, 1},
      {"stated size without bytes: no candidate", "", {image(1000, 1000)}, true, 0},
      {"no images", "", {}, false, 0},
      {"six large images: four candidates",
       "",
       {image(600, 600, big), image(600, 600, big), image(600, 600, big), image(600, 600, big),
        image(600, 600, big), image(600, 600, big)},
       true,
       4},
  };
  for (const Case& c : cases) {
    ParsedPDF rec;
    rec.Text = c.text;
    rec.Images = c.images;
    EXPECT_EQ(isImageOnlyContent(rec), c.imageOnly) << c.name;
    EXPECT_EQ(ocrCandidateImages(rec).size(), c.candidates) << c.name;
  }
}

TEST(IsTesseractUnavailable, Table) {
  EXPECT_TRUE(isTesseractUnavailable(base::Error("Failed loading language 'eng'")));
  EXPECT_TRUE(isTesseractUnavailable(base::Error("Please make sure the TESSDATA_PREFIX is set")));
  EXPECT_TRUE(isTesseractUnavailable(base::Error("Could not initialize tesseract.")));
  EXPECT_FALSE(isTesseractUnavailable(base::Error("image could not be decoded")));
}

TEST(RunOCR, RecognisesTheWordsOfAScannedPage) {
  const std::string dir = tessdataDir();
  if (dir.empty()) GTEST_SKIP() << "no English language data installed";
  EnvVar prefix("TESSDATA_PREFIX", dir.c_str());
  const std::string doc = readFile(kScanned);
  ASSERT_FALSE(doc.empty());
  const StillClock still;
  const Deadline dl(still, std::chrono::seconds(6));
  ParseOutcome out = parsePDF(dl, doc);
  ASSERT_TRUE(out.record.has_value());
  EXPECT_EQ(out.record->OCRInfoTag, "");
  const std::string& text = out.record->OCRText;
  for (const char* word : {"INVOICE", "021000021", "12345678"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  }
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');

  // Two recognised images: two texts, each followed by a line feed.
  ParsedPDF twice;
  twice.Images = {scannedImage(), scannedImage()};
  OCRResult r = runOCR(dl, twice);
  EXPECT_EQ(r.tag, "");
  EXPECT_EQ(r.text, text + text);
}

TEST(RunOCR, WithoutLanguageDataIsUnavailable) {
  EnvVar prefix("TESSDATA_PREFIX", "/nonexistent/tessdata");
  ParsedPDF rec;
  rec.Images = {scannedImage()};
  const Deadline dl(base::systemClock(), std::chrono::seconds(30));
  OCRResult r = runOCR(dl, rec);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.tag, "pdf_ocr_unavailable");
}

TEST(RunOCR, ImagesThatNoDecoderReads) {
  // No engine is needed for them, but one that cannot start still makes
  // the run unavailable.
  const std::string dir = tessdataDir();
  if (dir.empty()) GTEST_SKIP() << "no English language data installed";
  struct Case {
    const char* name;
    std::string prefix;
    std::string wantTag;
    size_t wantLogLines;
  } cases[] = {
      {"language data present", dir, "", 2},
      {"language data missing", "/nonexistent/tessdata", "pdf_ocr_unavailable", 0},
      {"present again", dir, "", 2},
  };
  for (const Case& c : cases) {
    EnvVar prefix("TESSDATA_PREFIX", c.prefix.c_str());
    LogCapture log;
    ParsedPDF rec;
    rec.Images = {image(1000, 1000, std::make_shared<const std::string>(3000, 'U')),
                  image(800, 800, std::make_shared<const std::string>("\xFF\xD8 not a jpeg"))};
    // Time stands still: the budget of OCR cannot run out on a busy machine.
    const StillClock still;
    const Deadline dl(still, std::chrono::seconds(30));
    OCRResult r = runOCR(dl, rec);
    EXPECT_EQ(r.text, "") << c.name;
    EXPECT_EQ(r.tag, c.wantTag) << c.name;
    EXPECT_EQ(log.linesWith("[pdf_ocr] SetImageFromBytes: image format not recognised").size(),
              c.wantLogLines)
        << c.name;
  }
}

TEST(RunOCR, ATinyBudgetTimesOutWithinIt) {
  const std::string dir = tessdataDir();
  if (dir.empty()) GTEST_SKIP() << "no English language data installed";
  EnvVar prefix("TESSDATA_PREFIX", dir.c_str());
  ParsedPDF rec;
  // The worker logs that it cannot read the first image and is held at
  // that line, so it is still at work when the budget runs out, however
  // fast the machine recognises.
  rec.Images = {image(1000, 1000, std::make_shared<const std::string>(3000, 'U')), scannedImage()};
  LogCapture log;
  HeldLogLines held;
  ManualClock clock(ManualClock::Sleep::Blocks);
  const Deadline dl(clock, std::chrono::milliseconds(300));
  std::jthread spendBudget([&] {
    held.waitUntilHeld();
    clock.waitForSleeps(1);
    clock.advance(std::chrono::milliseconds(300));
  });
  OCRResult r = runOCR(dl, rec);
  EXPECT_EQ(r.tag, "pdf_ocr_timeout");
  EXPECT_EQ(r.text, "");
  EXPECT_TRUE(
      log.has("[pdf_ocr] request context done before OCR finished: context deadline exceeded"))
      << log.text();
}

// A candidate decoder that holds every candidate until released.
struct HeldDecoder {
  static inline std::mutex mu;
  static inline std::condition_variable cv;
  static inline bool released = false;
  static inline int entered = 0;
  static std::optional<image::Picture> decode(std::string_view, std::stop_token) {
    std::unique_lock lock(mu);
    ++entered;
    cv.notify_all();
    cv.wait(lock, [] { return released; });
    return std::nullopt;
  }
  static void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

// Decoding the candidates (four 9000 x 9000 images) is work of the OCR
// budget: when the budget runs out while it goes on, the stage answers
// "pdf_ocr_timeout" at once.
TEST(RunOCR, DecodingTheCandidatesIsWithinTheBudget) {
  std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x23\x28\0\0\x23\x28\x08\0\0\0\0", 29);
  auto big = std::make_shared<const std::string>(header);
  ParsedPDF rec;
  for (int i = 0; i < 4; ++i) rec.Images.push_back(image(9000, 9000, big));
  // The budget's wait ends as soon as it begins.
  pdftest::ManualClock clock;
  const Deadline dl(clock, kParseDeadline);
  LogCapture log;
  OCRResult r = runOCR(dl, rec, HeldDecoder::decode);
  HeldDecoder::release();
  EXPECT_EQ(r.tag, "pdf_ocr_timeout");
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(log.linesWith("[pdf_ocr] OCR exceeded budget 6s — abandoning").size(), 1u)
      << log.text();
}

// A candidate decoder that notes each candidate it decodes, then decodes it
// as the stage does.
struct NotingDecoder {
  static inline std::mutex mu;
  static inline std::condition_variable cv;
  static inline int entered = 0;
  static std::optional<image::Picture> decode(std::string_view bytes, std::stop_token cancel) {
    {
      std::lock_guard lock(mu);
      ++entered;
      cv.notify_all();
    }
    return image::decode(bytes, std::move(cancel));
  }
  static void waitEntered(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return entered >= n; });
  }
};

// Runs the stage over `rec` with NotingDecoder, on a clock moved on by
// `spend` once the worker has its first candidate.
OCRResult runOCRSpentWhileDecoding(const ParsedPDF& rec, base::Duration spend) {
  ManualClock clock(ManualClock::Sleep::Blocks);
  const Deadline dl(clock, kParseDeadline);
  const int before = NotingDecoder::entered;
  std::jthread spendBudget([&] {
    NotingDecoder::waitEntered(before + 1);
    clock.waitForSleeps(1);
    clock.advance(spend);
  });
  return runOCR(dl, rec, NotingDecoder::decode);
}

// A run abandoned while its engine starts or recognises ends on its own
// beside the next run, which recognises its page as if alone.
TEST(RunOCR, AbandonedRunEndsBesideTheNextOne) {
  const std::string dir = tessdataDir();
  if (dir.empty()) GTEST_SKIP() << "no English language data installed";
  EnvVar prefix("TESSDATA_PREFIX", dir.c_str());
  ParsedPDF rec;
  rec.Images = {scannedImage()};
  LogCapture log;
  EXPECT_EQ(runOCRSpentWhileDecoding(rec, kParseDeadline).tag, "pdf_ocr_timeout");
  const StillClock still;
  const Deadline dl(still, kParseDeadline);
  for (int i = 0; i < 2; ++i) {
    OCRResult r = runOCR(dl, rec, NotingDecoder::decode);
    EXPECT_EQ(r.tag, "") << log.text();
    EXPECT_NE(r.text.find("021000021"), std::string::npos) << r.text;
  }
}

// An image-only page whose image is a progressive JPEG of 8000 x 8000
// pixels and 2,000 scans (most of a minute of decoding): the stage answers
// "pdf_ocr_timeout" when its budget runs out while the image decodes, and
// the decode, asked to stop then, ends within a second of the answer.
TEST(RunOCR, NothingOfAnAbandonedDecodeRunsASecondAfterTheAnswer) {
  ParsedPDF rec;
  rec.Images = {image(
      8000, 8000, std::make_shared<const std::string>(pdftest::progressiveJPEG(8000, 8000, 2000)))};
  LogCapture log;
  EXPECT_EQ(runOCRSpentWhileDecoding(rec, ocrBudget()).tag, "pdf_ocr_timeout");
  const auto answered = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitForAbandonedOCR(base::Duration(std::chrono::seconds(1))));
  EXPECT_LT(std::chrono::steady_clock::now() - answered, std::chrono::seconds(1));
  EXPECT_FALSE(log.has("SetImageFromBytes")) << log.text();
}

TEST(RunOCR, NoRecordNoCandidatesNoTime) {
  const Deadline dl(base::systemClock(), std::chrono::seconds(30));
  OCRResult none = runOCR(dl, nullptr);
  EXPECT_EQ(none.tag, "pdf_ocr_error");
  ParsedPDF empty;
  OCRResult nothing = runOCR(dl, empty);
  EXPECT_EQ(nothing.tag, "");
  EXPECT_EQ(nothing.text, "");
  ParsedPDF rec;
  rec.Images = {scannedImage()};
  const Deadline spent(base::systemClock(), base::Duration(0));
  EXPECT_EQ(runOCR(spent, rec).tag, "pdf_ocr_timeout");
}

}  // namespace
}  // namespace pdf
