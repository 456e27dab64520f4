// The signals on the document's metadata, dates, font names and images:
// traces of PDF-generating libraries, headless browsers, design tools,
// re-exports and phishing kits.
#include "pdf/signals/metadata.h"

#include <re2/re2.h>

#include <cstdlib>
#include <set>
#include <string>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "pdf/extract/ocr.h"
#include "pdf/image/dhash.h"
#include "pdf/scoring.h"
#include "refdata/refdata.h"

namespace pdf {

namespace {

// Built before the agent starts; a pattern that does not compile ends it.
const RE2& mustCompile(const std::string& pattern) {
  // Allocated and never freed, so the references held by the patterns below stay valid until the
  // process exits.
  auto* re = new RE2(pattern);  // lives for the process
  if (!re->ok()) {
    base::log::printf("[pdf_signals] pattern %q does not compile: %s", pattern, re->error());
    std::abort();
  }
  return *re;
}

const char* const designToolWatchlist[] = {"canva",    "figma",    "photoshop", "illustrator",
                                           "indesign", "pixlr",    "photopea",  "inkscape",
                                           "gimp",     "affinity", "coreldraw", "sketch"};

// Produces "(?i)\b(?:canva|figma|...)\b"; the word boundaries keep "sketch" from matching inside
// "sketchy".
std::string buildDesignToolPattern() {
  std::string words;
  for (const char* w : designToolWatchlist) {
    if (!words.empty()) words += '|';
    words += RE2::QuoteMeta(w);
  }
  return "(?i)\\b(?:" + words + ")\\b";
}

// Matches "pdflib" or "pdf-lib" in any case.
const RE2& pdfLibPattern = mustCompile(R"((?i)pdf-?lib)");
// Matches, for example, "1.2.3 (4.5) b": three dotted numbers, a parenthesised run of digits, dots
// and spaces, and an optional lower-case letter, with nothing else before or after.
const RE2& unnamedVersionPattern = mustCompile(R"(^\d+\.\d+\.\d+\s*\([\d. ]+\)\s*[a-z]?$)");
// A '#' followed by a hex pair whose first digit is 8–F, that is a name escape for a byte of 0x80
// or more.
const RE2& fontHexEscapePattern = mustCompile(R"(#([8-9a-fA-F][0-9a-fA-F]))");
// Matches a producer beginning like "Skia/PDF m120", in any case.
const RE2& skiaProducerPattern = mustCompile(R"((?i)^Skia/PDF\s+m\d+)");
const RE2& designToolPattern = mustCompile(buildDesignToolPattern());

// Wraps the view's bytes without copying; the view must outlive the piece.
re2::StringPiece piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

// The single space keeps a word at the end of Producer from running on into Creator.
std::string producerAndCreator(const ParsedPDF& p) { return p.Producer + " " + p.Creator; }

// Expects only decimal digits; callers pass runs of two or four of them.
int64_t digitsValue(std::string_view s) {
  int64_t v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

// Example: "+05'30'" keeps the digits "0530", giving 5*3600 + 30*60 = 19800; "-08" gives -28800.
// Anything not starting with a sign or 'Z' gives 0.
int64_t parsePDFTZOffset(std::string_view rest) {
  rest = base::trimSpace(rest);
  if (rest.empty() || rest == "Z" || rest == "z") return 0;
  if (rest[0] != '+' && rest[0] != '-') return 0;
  const int64_t sign = rest[0] == '-' ? -1 : 1;
  std::string digits;
  for (char c : rest.substr(1)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const int64_t hours = digits.size() >= 2 ? digitsValue(std::string_view(digits).substr(0, 2)) : 0;
  const int64_t minutes =
      digits.size() >= 4 ? digitsValue(std::string_view(digits).substr(2, 2)) : 0;
  return sign * (hours * 3600 + minutes * 60);
}

// Only the year is required: missing month and day default to 1 and missing time fields to 0. At
// most 14 leading digits are read, and what follows is taken as the time-zone offset.
std::optional<base::Time> parsePDFDate(std::string_view raw) {
  std::string_view s = base::trimSpace(raw);
  if (s.empty()) return std::nullopt;
  if (s.substr(0, 2) == "D:") s.remove_prefix(2);
  if (s.substr(0, 2) == "d:") s.remove_prefix(2);
  if (s.size() < 4) return std::nullopt;
  size_t n = 0;
  while (n < s.size() && n < 14 && s[n] >= '0' && s[n] <= '9') ++n;
  if (n < 4) return std::nullopt;
  const std::string_view d = s.substr(0, n);
  auto field = [&](size_t at, int64_t otherwise) {
    return n >= at + 2 ? digitsValue(d.substr(at, 2)) : otherwise;
  };
  const int64_t year = digitsValue(d.substr(0, 4));
  const int64_t month = field(4, 1), day = field(6, 1);
  const int64_t hour = field(8, 0), minute = field(10, 0), second = field(12, 0);
  // Years outside 1900–3000, months outside 1–12 or days outside 1–31 give no time at all.
  if (year < 1900 || year > 3000 || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  // A day past the month's end carries into the next month, as do hours,
  // minutes and seconds past theirs.
  return base::Time::date(year, month, day, hour, minute, second, 0)
      .add(base::kSecond * -parsePDFTZOffset(s.substr(n)));
}

// Substring test on lower-cased Producer and Creator together.
void signalHummus(pdfScoringContext& ctx) {
  const std::string joined = base::toLower(producerAndCreator(ctx.parsed));
  if (joined.find("hummus") != std::string::npos || joined.find("muhammara") != std::string::npos) {
    ctx.applyPenalty("pdf_producer_hummus_critical");
  }
}

void signalPDFLib(pdfScoringContext& ctx) {
  if (RE2::PartialMatch(piece(producerAndCreator(ctx.parsed)), pdfLibPattern)) {
    ctx.applyPenalty("pdf_producer_pdflib_high");
  }
}

void signalHeadlessChrome(pdfScoringContext& ctx) {
  // Only Creator is checked, after lower-casing.
  if (base::toLower(ctx.parsed.Creator).find("headlesschrome") != std::string::npos) {
    ctx.applyPenalty("pdf_creator_headless_chrome_high");
  }
}

void signalDesignTool(pdfScoringContext& ctx) {
  const std::string joined = producerAndCreator(ctx.parsed);
  re2::StringPiece match;
  // Only one capture group is requested, holding the whole match, which is logged alongside both
  // fields.
  if (!designToolPattern.Match(piece(joined), 0, joined.size(), RE2::UNANCHORED, &match, 1)) return;
  base::log::printf("[pdf_signals] design-tool producer match: %q in Producer=%q Creator=%q",
                    std::string_view(match.data(), match.size()), ctx.parsed.Producer,
                    ctx.parsed.Creator);
  ctx.applyPenalty("pdf_producer_design_tool_high");
}

void signalTitleAboutBlank(pdfScoringContext& ctx) {
  // Case-insensitive comparison after trimming.
  if (base::equalFold(base::trimSpace(ctx.parsed.Title), "about:blank")) {
    ctx.applyPenalty("pdf_title_about_blank_high");
  }
}

void signalUnnamedVersion(pdfScoringContext& ctx) {
  const std::string_view producer = base::trimSpace(ctx.parsed.Producer);
  // The anchored pattern must cover the whole trimmed producer.
  if (!producer.empty() && RE2::PartialMatch(piece(producer), unnamedVersionPattern)) {
    ctx.applyPenalty("pdf_producer_unnamed_version_high");
  }
}

void signalEncryptedEvasion(pdfScoringContext& ctx) {
  // An encrypted document from which no text was extracted.
  if (ctx.parsed.Encrypted && base::trimSpace(ctx.parsed.Text).empty()) {
    ctx.applyPenalty("pdf_encrypted_evasion_medium");
  }
}

void signalModDateBeforeCreation(pdfScoringContext& ctx) {
  const std::optional<base::Time> created = parsePDFDate(ctx.parsed.CreationDateRaw);
  const std::optional<base::Time> modified = parsePDFDate(ctx.parsed.ModDateRaw);
  // Fires only when ModDate is strictly earlier than CreationDate and both parse.
  if (!created || !modified || !modified->before(*created)) return;
  const base::Duration delta = created->sub(*modified);
  // Only a small inversion counts: a modification 30 minutes before creation fires, one two hours
  // before is logged and skipped.
  if (delta > base::kHour) {
    base::log::printf(
        "[pdf_signals] ModDate inversion too wide to be a re-export fingerprint (delta=%s); not "
        "firing (creationRaw=%q modRaw=%q)",
        delta, ctx.parsed.CreationDateRaw, ctx.parsed.ModDateRaw);
    return;
  }
  base::log::printf(
      "[pdf_signals] ModDate before CreationDate (tight inversion): mod=%s created=%s delta=%s — "
      "re-export fingerprint",
      base::formatRFC3339(*modified, true, false), base::formatRFC3339(*created, true, false),
      delta);
  ctx.applyPenalty("pdf_moddate_before_creationdate_medium");
}

void signalFontNameHexEscape(pdfScoringContext& ctx) {
  for (const std::string& name : ctx.parsed.FontNames) {
    bool rawHigh = false;
    // A raw byte of 0x80 or more counts as well as a '#' escape of one.
    for (unsigned char c : name) rawHigh = rawHigh || c >= 0x80;
    if (rawHigh || RE2::PartialMatch(piece(name), fontHexEscapePattern)) {
      // One penalty at the first such name; the remaining names are not examined.
      ctx.applyPenalty("pdf_font_name_hex_escape_high");
      return;
    }
  }
}

void signalKitFingerprintImageHash(pdfScoringContext& ctx) {
  // Without a kit hash nothing can match: no image is decoded.
  if (!ctx.refdata || !ctx.refdata->HasKitImageHashes()) return;
  // The records of an image that several pages show share its file, which
  // is hashed once: it did not match at its first record.
  std::set<const ImageFile*> hashed;
  for (const ExtractedImage& img : ctx.parsed.Images) {
    // Images without shared file bytes are not deduplicated and are always hashed.
    if (img.Bytes && !hashed.insert(img.Bytes.get()).second) continue;
    const std::string hash = ctx.hashImage(img.bytes());
    // An empty hash means no hash was produced for the image, and it is skipped.
    if (hash.empty() || !ctx.refdata->IsKitImageHash(hash)) continue;
    base::log::printf("[pdf_signals] kit-fingerprint match: img obj=%d page=%d hash=%s", img.ObjNr,
                      img.PageNr, hash);
    ctx.applyPenalty("pdf_kit_fingerprint_image_hash_medium");
    // Stops at the first matching image, so the penalty is applied once.
    return;
  }
}

void signalDesignToolImageOnly(pdfScoringContext& ctx) {
  // Reads the reasons already recorded, so signalDesignTool must run before this signal for it
  // ever to fire.
  if (!ctx.reasons.Has("pdf_producer_design_tool_high") || !isImageOnlyContent(ctx.parsed)) return;
  base::log::printf(
      "[pdf_signals] design-tool + image-only conjunction: producer=%q textlen=%d images=%d",
      ctx.parsed.Producer, base::trimSpace(ctx.parsed.Text).size(), ctx.parsed.Images.size());
  ctx.applyPenalty("pdf_design_tool_image_only_high");
}

void signalSkiaChromiumGated(pdfScoringContext& ctx) {
  if (!RE2::PartialMatch(piece(base::trimSpace(ctx.parsed.Producer)), skiaProducerPattern)) return;
  // Creator must be exactly "chromium" after trimming and lower-casing.
  if (base::toLower(base::trimSpace(ctx.parsed.Creator)) != "chromium") return;
  // When ctx.scoringCount is zero the pairing is only tagged; otherwise it adds a medium penalty.
  if (ctx.scoringCount == 0) {
    ctx.addTag("pdf_producer_skia_chromium_uncorroborated");
  } else {
    ctx.applyPenalty("pdf_producer_skia_chromium_medium");
  }
}

}  // namespace pdf
