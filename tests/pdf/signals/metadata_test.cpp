/*
 * Tests the PDF date and time-zone parsers, then the metadata signals, running evaluatePDFSignals
 * through score(). score() weights each kWeighted tag at 5 unless the caller overrides it, and
 * returns the sorted tags, the summed heuristic and the captured log lines. info() builds a record
 * from producer, creator and title with a sentence of text, so text-dependent signals stay quiet
 * unless a test clears it. The last tests write a one-hash kit reference file into a temporary
 * folder. They check the image-hash match, that an image file shared by many pages is hashed once,
 * and that without kit hashes a very large image is never decoded.
 */
#include "pdf/signals/metadata.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/time.h"
#include "pdf/extract/png.h"
#include "pdf/image/dhash.h"
#include "pdf/parse/stream.h"
#include "pdf/scoring.h"
#include "peak_memory.h"
#include "refdata/refdata.h"
#include "support/log_capture.h"
#include "support/test_support.h"

namespace pdf {
namespace {

using testsupport::LogCapture;

// Expresses expected dates as calendar fields, passing 0 as the last field, and converts them to
// Unix seconds through base::Time so the table compares plain numbers.
int64_t unixOf(int y, int mo, int d, int h, int mi, int s) {
  return base::Time::date(y, mo, d, h, mi, s, 0).unixSeconds();
}

// Rules the table pins: the D: prefix is optional and case-insensitive, and outer space is
// trimmed. Absent fields start at their lowest value. Day 31 of a 30-day month and hours, minutes
// or seconds up to 99 roll forward. The offset is subtracted, so 12:00+05'30' is 06:30 UTC. The
// year limit applies to the written year, so 1900 minus a 4d4h39m offset still parses as
// 1899-12-27 19:21. Months over 12, day 0 or 32, years before 1900, short or non-digit input give
// no value.
TEST(ParsePDFDate, Table) {
  struct Case {
    const char* raw;
    std::optional<int64_t> want;  // Unix seconds
  };
  const Case cases[] = {
      {"D:20240102120000Z", unixOf(2024, 1, 2, 12, 0, 0)},
      {"D:20240102120000+05'30'", unixOf(2024, 1, 2, 6, 30, 0)},
      {"D:20240102120000-08'00", unixOf(2024, 1, 2, 20, 0, 0)},
      {"  d:2024  ", unixOf(2024, 1, 1, 0, 0, 0)},
      {"2024", unixOf(2024, 1, 1, 0, 0, 0)},
      {"D:202406", unixOf(2024, 6, 1, 0, 0, 0)},
      {"D:20240431", unixOf(2024, 5, 1, 0, 0, 0)},           // 31 April is 1 May
      {"D:2024010224", unixOf(2024, 1, 3, 0, 0, 0)},         // hour 24 is the next midnight
      {"D:20240102126161", unixOf(2024, 1, 2, 13, 2, 1)},    // minutes and seconds carry
      {"D:2024010212000099", unixOf(2024, 1, 2, 12, 0, 0)},  // digits past 14 are the rest
      {"D:19000101000000+99'99'", unixOf(1899, 12, 27, 19, 21, 0)},
      {"D:29991231235959Z", unixOf(2999, 12, 31, 23, 59, 59)},
      {"D:30000131999999-23'59'", unixOf(3000, 2, 5, 4, 39, 39)},
      {"D:18991231", std::nullopt},
      {"D:20241301", std::nullopt},
      {"D:20240100", std::nullopt},
      {"D:20240132", std::nullopt},
      {"D:123", std::nullopt},
      {"", std::nullopt},
      {"D:ab2024", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<base::Time> got = parsePDFDate(c.raw);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.raw;
    if (got) {
      EXPECT_EQ(got->unixSeconds(), *c.want) << c.raw;
    }
  }
}

// Empty, Z or z gives 0, and so does an unknown sign character or a single hour digit. Otherwise a
// sign, two hour digits and optional minutes, with or without apostrophes, give seconds; for
// example -0830 is -(8*3600 + 30*60) = -30600. Hour and minute values are not range-checked, so
// +99'99' passes.
TEST(ParsePDFTZOffset, Table) {
  struct Case {
    const char* rest;
    int64_t want;
  };
  const Case cases[] = {{"", 0},        {"Z", 0},           {"z", 0},
                        {"x05'00'", 0}, {"+05'30'", 19800}, {"-0830", -30600},
                        {"+5", 0},      {"+1", 0},          {"+99'99'", 99 * 3600 + 99 * 60},
                        {"-01", -3600}};
  for (const Case& c : cases) EXPECT_EQ(parsePDFTZOffset(c.rest), c.want) << c.rest;
}

// The tags score() gives a page penalty of 5 unless its weights argument sets another value; the
// skia uncorroborated tag is absent from this list.
const char* const kWeighted[] = {
    "pdf_producer_hummus_critical",     "pdf_producer_pdflib_high",
    "pdf_creator_headless_chrome_high", "pdf_producer_design_tool_high",
    "pdf_title_about_blank_high",       "pdf_producer_unnamed_version_high",
    "pdf_encrypted_evasion_medium",     "pdf_moddate_before_creationdate_medium",
    "pdf_font_name_hex_escape_high",    "pdf_kit_fingerprint_image_hash_medium",
    "pdf_design_tool_image_only_high",  "pdf_producer_skia_chromium_medium"};

// One evaluation's outcome: the reasons in sorted order, the summed heuristic, and the captured
// log lines in order.
struct Scored {
  std::vector<std::string> tags;
  int64_t heur = 0;
  std::vector<std::string> logs;
};

// Caller weights are applied after the defaults, so a weight of 0 can switch off a tag from
// kWeighted, as the design-tool test does. hashImage replaces the context's hasher only when one
// is given. The capture is opened after the context is built, so it holds what evaluation logs.
Scored score(const ParsedPDF& rec, std::shared_ptr<const refdata::Snapshot> ref = nullptr,
             std::map<std::string, int64_t> weights = {}, ImageHasher hashImage = nullptr) {
  auto policy = std::make_shared<records::Policy>();
  for (const char* t : kWeighted) policy->Heuristics.PagePenalties[t] = 5;
  for (const auto& [t, w] : weights) policy->Heuristics.PagePenalties[t] = w;
  pdfScoringContext ctx(rec, "", "", std::move(ref), policy, true);
  if (hashImage != nullptr) ctx.hashImage = hashImage;
  LogCapture log;
  evaluatePDFSignals(ctx);
  return {ctx.reasons.ListSorted(), ctx.heur, log.lines()};
}

// Tests needing an empty or blank document overwrite Text after this call.
ParsedPDF info(std::string producer, std::string creator, std::string title = "") {
  ParsedPDF p;
  p.Producer = std::move(producer);
  p.Creator = std::move(creator);
  p.Title = std::move(title);
  p.Text = "Enough text to be a real document.";
  return p;
}

// Each case expects exactly its tags. Hummus matches in either field and under the Muhammara name,
// and pdflib matches in any case. HeadlessChrome counts only in the creator. A watched word inside
// a longer word does not count. The title is compared trimmed and case-insensitively. A bare
// version fires only when no name precedes it.
TEST(MetadataSignals, InfoDictionaries) {
  struct Case {
    const char* name;
    ParsedPDF rec;
    std::vector<std::string> tags;
  };
  // Whitespace-only text counts as no text, so encryption here gives the evasion tag.
  ParsedPDF encrypted = info("", "");
  encrypted.Encrypted = true;
  encrypted.Text = " \n";
  // Keeps info()'s sentence, so the same encryption flag gives no tag.
  ParsedPDF encryptedWithText = info("", "");
  encryptedWithText.Encrypted = true;
  // The Skia cases show that Skia with a Chromium creator gives the medium tag only alongside
  // another weighted tag and the uncorroborated tag otherwise. The creator is compared trimmed and
  // case-insensitively, and Chrome gives nothing.
  const Case cases[] = {
      {"hummus in the creator", info("x", "HummusJS"), {"pdf_producer_hummus_critical"}},
      {"muhammara", info("Muhammara 2.1", ""), {"pdf_producer_hummus_critical"}},
      {"pdf-lib and pdflib",
       info("pdf-lib (https://github.com/Hopding/pdf-lib)", ""),
       {"pdf_producer_pdflib_high"}},
      {"PDFLib upper case", info("", "PDFlib+PDI 9.0"), {"pdf_producer_pdflib_high"}},
      {"headless chrome in any case",
       info("", "Mozilla HeadlessChrome/120"),
       {"pdf_creator_headless_chrome_high"}},
      {"headless chrome only in the producer", info("HeadlessChrome", ""), {}},
      {"a design tool word", info("Canva", ""), {"pdf_producer_design_tool_high"}},
      {"a watched word inside a longer word", info("Sketchbook Pro", "Gimpy"), {}},
      {"title about:blank", info("", "", "  About:Blank "), {"pdf_title_about_blank_high"}},
      {"bare version with build and letter",
       info("1.2.3 (4.5 6) b", ""),
       {"pdf_producer_unnamed_version_high"}},
      {"bare version after a name", info("Acme 1.2.3 (4.5 6) b", ""), {}},
      {"encrypted without text", encrypted, {"pdf_encrypted_evasion_medium"}},
      {"encrypted with text", encryptedWithText, {}},
      {"skia and chromium, nothing else weighted",
       info("Skia/PDF m120", "Chromium"),
       {"pdf_producer_skia_chromium_uncorroborated"}},
      {"skia and chromium after a weighted tag",
       info("Skia/PDF m120", " CHROMIUM ", "about:blank"),
       {"pdf_producer_skia_chromium_medium", "pdf_title_about_blank_high"}},
      {"skia with another creator", info("Skia/PDF m120", "Chrome"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(score(c.rec).tags, c.tags) << c.name;
}

// A Photoshop producer, empty text and one 500 by 500 image give both design-tool tags and two log
// lines. The first line names the matched word; the second reports textlen=0 and images=1 from
// this record.
TEST(MetadataSignals, DesignToolLogsAndGatesTheImageOnlySignal) {
  ParsedPDF p = info("Adobe Photoshop 25", "");
  p.Text = "";
  ExtractedImage img;
  img.Width = 500;
  img.Height = 500;
  p.Images.push_back(img);
  Scored s = score(p);
  EXPECT_EQ(s.tags, (std::vector<std::string>{"pdf_design_tool_image_only_high",
                                              "pdf_producer_design_tool_high"}));
  EXPECT_EQ(s.logs, (std::vector<std::string>{
                        "[pdf_signals] design-tool producer match: \"Photoshop\" in "
                        "Producer=\"Adobe Photoshop 25\" Creator=\"\"",
                        "[pdf_signals] design-tool + image-only conjunction: producer=\"Adobe "
                        "Photoshop 25\" textlen=0 images=1"}));
  // With the design-tool tag unweighted, the conjunction never fires, but
  // the match is still logged.
  Scored off = score(p, nullptr, {{"pdf_producer_design_tool_high", 0}});
  // With that weight 0, neither tag remains, and only the match line is logged.
  EXPECT_TRUE(off.tags.empty());
  EXPECT_EQ(off.logs.size(), 1u);
}

// A modification date fires only when it is at most one hour before creation: 30 minutes and
// exactly 60 fire, while two hours only logs that the gap is too wide. Equal, later or unreadable
// dates neither tag nor log. The 2999 case shows dates near the top of the parser's range still
// compare.
TEST(MetadataSignals, ModificationBeforeCreation) {
  struct Case {
    const char* name;
    const char* created;
    const char* modified;
    std::vector<std::string> tags;
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {"thirty minutes earlier",
       "D:20240102120000Z",
       "D:20240102113000Z",
       {"pdf_moddate_before_creationdate_medium"},
       {"[pdf_signals] ModDate before CreationDate (tight inversion): mod=2024-01-02T11:30:00Z "
        "created=2024-01-02T12:00:00Z delta=30m0s — re-export fingerprint"}},
      {"exactly one hour",
       "D:20240102120000Z",
       "D:20240102110000Z",
       {"pdf_moddate_before_creationdate_medium"},
       {"[pdf_signals] ModDate before CreationDate (tight inversion): mod=2024-01-02T11:00:00Z "
        "created=2024-01-02T12:00:00Z delta=1h0m0s — re-export fingerprint"}},
      {"two hours earlier",
       "D:20240102120000Z",
       "D:20240102100000Z",
       {},
       {"[pdf_signals] ModDate inversion too wide to be a re-export fingerprint (delta=2h0m0s); "
        "not firing (creationRaw=\"D:20240102120000Z\" modRaw=\"D:20240102100000Z\")"}},
      {"equal", "D:20240102120000Z", "D:20240102120000Z", {}, {}},
      {"later", "D:20240102120000Z", "D:20240102130000Z", {}, {}},
      {"unreadable", "D:20240102120000Z", "yesterday", {}, {}},
      {"in 2999",
       "D:29991231120000Z",
       "D:29991231113000Z",
       {"pdf_moddate_before_creationdate_medium"},
       {"[pdf_signals] ModDate before CreationDate (tight inversion): mod=2999-12-31T11:30:00Z "
        "created=2999-12-31T12:00:00Z delta=30m0s — re-export fingerprint"}},
      // Beyond the range of a duration the difference is its largest value.
      {"created 2200, modified 1901",
       "D:22000101000000Z",
       "D:19010101000000Z",
       {},
       {"[pdf_signals] ModDate inversion too wide to be a re-export fingerprint "
        "(delta=2562047h47m16.854775807s); not firing (creationRaw=\"D:22000101000000Z\" "
        "modRaw=\"D:19010101000000Z\")"}},
  };
  for (const Case& c : cases) {
    ParsedPDF p = info("", "");
    p.CreationDateRaw = c.created;
    p.ModDateRaw = c.modified;
    Scored s = score(p);
    EXPECT_EQ(s.tags, c.tags) << c.name;
    EXPECT_EQ(s.logs, c.logs) << c.name;
  }
}

// One tag fires when any font name holds a raw non-ASCII byte or an escape outside the accepted
// range, as #E9 after a subset prefix and #7F#80 do. An escape such as #41 and an empty list give
// nothing.
TEST(MetadataSignals, FontNames) {
  struct Case {
    std::vector<std::string> fonts;
    bool fires;
  };
  const Case cases[] = {
      {{"Helvetica", "ABCDEF+Caf#E9"}, true},
      {{"Caf#41"}, false},
      {{std::string("Caf\xC3\xA9")}, true},
      {{"#7F#80"}, true},
      {{}, false},
  };
  for (const Case& c : cases) {
    ParsedPDF p = info("", "");
    p.FontNames = c.fonts;
    Scored s = score(p);
    // Only the tag count is compared; the failure message names the case's last font, or nothing
    // for an empty list.
    EXPECT_EQ(s.tags.size(), c.fires ? 1u : 0u) << (c.fonts.empty() ? "" : c.fonts.back());
  }
}

// Reference data in `dir` with the one kit hash of rgb8.png.
auto kitReference(const testsupport::TempDir& dir) {
  // A header line precedes the single hash. The match log later prints the hash in lowercase.
  testsupport::writeFile(dir.file("kit_image_hashes.txt"),
                         "# Algorithm: dhash.9x8.rowmajor.v1\n1F1F1F1F1E0F1F1F\n");
  // Returns a result that callers check with ok() before dereferencing.
  return refdata::Sources::New(dir.path(), base::systemClock());
}

// Only rgb8.png matches the listed hash. kit and kitAgain carry the same file, yet one tag and one
// log line result, naming obj 7, the first of them. Scoring again without reference data gives no
// tag.
TEST(MetadataSignals, KitImageHashNeedsTheReferenceData) {
  testsupport::TempDir dir;
  auto ref = kitReference(dir);
  ASSERT_TRUE(ref.ok());
  ParsedPDF p = info("", "");
  // Each call reads the file and wraps it in a new ImageFile, so other and kit hold separate
  // files.
  auto bytes = [](const std::string& file) {
    return std::make_shared<const ImageFile>(
        testsupport::readFile(PELAGRIN_TESTDATA_DIR "/imagehash/" + file));
  };
  ExtractedImage other, kit, kitAgain;
  other.ObjNr = 4;
  other.PageNr = 1;
  other.Bytes = bytes("gray8.png");
  kit.ObjNr = 7;
  kit.PageNr = 2;
  kit.Bytes = bytes("rgb8.png");
  // The copy shares kit's ImageFile pointer, so both records refer to one file.
  kitAgain = kit;
  kitAgain.ObjNr = 9;
  p.Images = {other, kit, kitAgain};
  (*ref)->VendorTokens();  // the built-in vendor table logs on first use
  Scored s = score(p, (*ref)->snapshot());
  EXPECT_EQ(s.tags, std::vector<std::string>{"pdf_kit_fingerprint_image_hash_medium"});
  EXPECT_EQ(s.logs,
            std::vector<std::string>{
                "[pdf_signals] kit-fingerprint match: img obj=7 page=2 hash=1f1f1f1f1e0f1f1f"});
  EXPECT_TRUE(score(p).tags.empty());
}

// A global counter, so countedHash can be passed as a plain function yet still report how many
// hashes it made.
int hashesMade = 0;
// Counts each request, then hashes with the same dHash the reference file lists.
std::string countedHash(std::string_view bytes) {
  ++hashesMade;
  return image::dHashImage(bytes);
}

// The records of an image that many pages show share one file, which is
// hashed once; another image is still hashed, and its match is found.
TEST(MetadataSignals, AnImageThatPagesShareIsHashedOnce) {
  testsupport::TempDir dir;
  auto ref = kitReference(dir);
  ASSERT_TRUE(ref.ok());
  (*ref)->VendorTokens();
  // One ImageFile shared by all 500 records, pages 1 to 500, each with object 4.
  auto shared = std::make_shared<const ImageFile>(
      testsupport::readFile(PELAGRIN_TESTDATA_DIR "/imagehash/gray8.png"));
  ParsedPDF p = info("", "");
  for (int page = 1; page <= 500; ++page) {
    ExtractedImage img;
    img.PageNr = page;
    img.ObjNr = 4;
    img.Bytes = shared;
    p.Images.push_back(img);
  }
  ExtractedImage kit;
  kit.PageNr = 500;
  kit.ObjNr = 7;
  kit.Bytes = std::make_shared<const ImageFile>(
      testsupport::readFile(PELAGRIN_TESTDATA_DIR "/imagehash/rgb8.png"));
  p.Images.push_back(kit);
  // Reset just before scoring, so only this evaluation's hashes are counted.
  hashesMade = 0;
  Scored s = score(p, (*ref)->snapshot(), {}, countedHash);
  // Two hashes: one for the shared gray file however many pages show it, and one for the kit
  // image.
  EXPECT_EQ(hashesMade, 2);
  EXPECT_EQ(s.tags, std::vector<std::string>{"pdf_kit_fingerprint_image_hash_medium"});
}

// With no kit hash loaded nothing can match: the images are not decoded.
TEST(MetadataSignals, NoKitHashesNoImageDecoding) {
  // 9000 x 9000 grey pixels: 81 MB once decoded, a few KB as a PNG file.
  PixelFormat grey;
  // The last argument is 16u << 20, i.e. 16 MiB; a write that reaches the limit throws
  // StreamCapReached.
  PngEncoder enc(9000, 9000, grey, 16u << 20);
  // Every row has the same byte value, so the encoded file stays small while decoding would need
  // the full 9000 by 9000 pixels.
  const std::string row(9000, '\x40');
  for (int y = 0; y < 9000; ++y) {
    // The cap exception is caught per row so the loop finishes and take() returns whatever was
    // encoded.
    try {
      enc.write(reinterpret_cast<const unsigned char*>(row.data()), row.size());
    } catch (const StreamCapReached&) {
    }
  }
  ExtractedImage big;
  big.Bytes = std::make_shared<const ImageFile>(enc.take());
  // Without encoded bytes there would be no image to skip, and the memory check below would prove
  // nothing.
  ASSERT_FALSE(big.bytes().empty());
  ParsedPDF p = info("", "");
  p.Images = {big};
  testsupport::TempDir dir;  // no kit file
  auto ref = refdata::Sources::New(dir.path(), base::systemClock());
  ASSERT_TRUE(ref.ok());
  (*ref)->VendorTokens();
  Scored s;
  // Runs the scoring inside the lambda and reports how far peak memory rose, in MiB; a negative
  // result means the reading failed.
  const int64_t grew = pdftest::peakGrowthMiB([&] { s = score(p, (*ref)->snapshot()); });
  ASSERT_GE(grew, 0) << "peak memory not readable";
  // A rise under 40 MiB is far below the decoded size, so the image was not decoded.
  EXPECT_LT(grew, 40);
  EXPECT_TRUE(s.tags.empty());
}

}  // namespace
}  // namespace pdf
