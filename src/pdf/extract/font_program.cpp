#include "pdf/extract/font_program.h"

#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "pdf/parse/qpdf.h"
#include "pdf/parse/stream.h"

namespace pdf {

namespace {

constexpr std::string_view embeddedFontFileKeys[] = {"FontFile", "FontFile2", "FontFile3"};

uint32_t be16(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 8 |
         static_cast<unsigned char>(b[at + 1]);
}

uint32_t be32(std::string_view b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

}  // namespace

bool looksLikeSfnt(std::string_view font) {
  if (font.size() < 12) return false;
  std::string_view tag = font.substr(0, 4);
  return tag == std::string_view("\x00\x01\x00\x00", 4) || tag == "OTTO" || tag == "true" ||
         tag == "typ1" || tag == "ttcf";
}

std::optional<std::string_view> findSINGTable(std::string_view font) {
  if (!looksLikeSfnt(font)) return std::nullopt;
  uint32_t numTables = be16(font, 4);
  if (numTables == 0 || numTables > kMaxSfntTables) return std::nullopt;
  for (uint32_t i = 0; i < numTables; ++i) {
    size_t rec = 12 + static_cast<size_t>(i) * 16;
    if (rec + 16 > font.size()) break;
    if (font.substr(rec, 4) != "SING") continue;
    uint64_t offset = be32(font, rec + 8);
    uint64_t length = be32(font, rec + 12);
    // Both are 32-bit, so their sum cannot overflow 64 bits.
    if (length == 0 || offset + length > font.size()) return std::string_view();
    return font.substr(offset, length);
  }
  return std::nullopt;
}

int64_t singUniqueNameRun(std::string_view sing) {
  if (sing.size() <= 16) return -1;
  int64_t run = 0;
  for (size_t i = 16; i < sing.size() && sing[i] != '\0'; ++i) ++run;
  return run;
}

Extracted<std::vector<EmbeddedFontIssue>> runEmbeddedFontExtraction(std::string_view doc,
                                                                    const Deadline& deadline,
                                                                    OpenedDocument* opened) {
  Extracted<std::vector<EmbeddedFontIssue>> out;
  StageDocument d(doc, opened);
  QPDF* q = nullptr;
  std::map<QPDFObjGen, QPDFXRefEntry> xref;
  try {
    q = &d->qpdf();
    xref = q->getXRefTable();
  } catch (const std::exception& e) {
    out.err = base::Error(e.what());
    return out;
  }
  std::set<int> taken;
  size_t examined = 0;
  // The table is ordered by object number, so the same document always
  // gives the same programs.
  for (const auto& [og, entry] : xref) {
    if (examined >= kMaxFontPrograms || deadline.expired()) break;
    QPDFObjectHandle dict;
    try {
      dict = q->getObject(og);
      if (!dict.isDictionary()) continue;
    } catch (const std::exception&) {
      continue;
    }
    for (std::string_view key : embeddedFontFileKeys) {
      const std::string k = std::string("/").append(key);
      QPDFObjectHandle ref;
      try {
        ref = dict.getKey(k);
        if (!ref.isIndirect()) continue;
      } catch (const std::exception&) {
        continue;
      }
      if (!taken.insert(ref.getObjectID()).second) continue;
      // Decoded through every filter the library reads (a font program can
      // hide behind any of them); one byte past the cap tells a program
      // that is too large. Once the deadline passes the decoding stops, the
      // program is examined as far as it came, and the scan ends.
      base::Result<StreamData> data =
          readStreamCapped(ref, qpdf_dl_all, kFontProgramByteCap + 1, &deadline);
      if (!data || data->bytes.empty() || data->bytes.size() > kFontProgramByteCap) continue;
      ++examined;
      std::optional<std::string_view> sing = findSINGTable(data->bytes);
      if (!sing) continue;
      EmbeddedFontIssue issue;
      issue.FontFileKey = std::string(key);
      issue.HasSINGTable = true;
      issue.UniqueNameRun = singUniqueNameRun(*sing);
      issue.Overflow = issue.UniqueNameRun > 27;
      out.value.push_back(std::move(issue));
    }
  }
  return out;
}

void extractFontProgram(ExtractContext& x) {
  storeExtracted(runEmbeddedFontExtraction(x.doc, x.deadline, x.opened), x.rec.EmbeddedFontIssues,
                 x.rec.FontProgramErr);
}

}  // namespace pdf
