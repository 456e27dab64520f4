/*
 * Tests the SING-table checks on embedded font programs. findSINGTable locates the table through a
 * directory built here byte by byte, and singUniqueNameRun measures the run of non-zero bytes from
 * byte 16. runEmbeddedFontExtraction reads the font file streams referenced by font descriptors,
 * through their filters, and reports each stream once. The helpers write big-endian integers,
 * run-length data and hex data by hand, so each case controls its exact byte counts.
 */
#include "pdf/extract/font_program.h"

#include <gtest/gtest.h>

#include "pdf_test_docs.h"
#include "pdf_test_support.h"

namespace pdf {
namespace {

using pdftest::ManualClock;

// Big-endian: be32 is two be16 halves, so be32(28) gives the bytes 00 00 00 1C.
std::string be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }

// A TrueType font with one SING table of `table` bytes at `offset` (0: right
// after the directory), `declaredLength` in its record.
std::string sfnt(const std::string& table, uint32_t tables = 1, int64_t declaredLength = -1) {
  // A 12-byte header: four leading bytes, the table count, then six zero bytes. `tables` may claim
  // more records than the single one that follows.
  std::string f = std::string("\x00\x01\x00\x00", 4) + be16(tables) + std::string(6, '\0');
  // The table always starts at 28, after the header and one 16-byte record, whatever `tables`
  // claims.
  uint32_t offset = 12 + 16;
  // The record holds the tag, a zero checksum, the offset and the length; a negative
  // declaredLength stands for the table's real size.
  f += "SING" + be32(0) + be32(offset) + be32(declaredLength < 0 ? table.size() : declaredLength);
  return f + table;
}

// A SING table of `size` bytes with `run` non-zero bytes from byte 16.
std::string singTable(size_t size, size_t run) {
  std::string t(size, '\0');
  // Bytes 16 to 16+run-1 become 'A', stopping at the table's end, so singTable(44, 28) holds 28
  // such bytes and zeros elsewhere.
  for (size_t i = 16; i < 16 + run && i < size; ++i) t[i] = 'A';
  return t;
}

TEST(FontProgram, SINGTableOfTheDirectory) {
  // A run of -1 is expected for a 16-byte table, a length past the font's end and a zero length.
  // Claiming 5,000 tables, or data without a leading sfnt or OTTO header, yields no table.
  struct Case {
    const char* name;
    std::string font;
    bool present;
    int64_t run;
  } cases[] = {
      {"27 non-zero bytes", sfnt(singTable(44, 27)), true, 27},
      {"28 non-zero bytes", sfnt(singTable(44, 28)), true, 28},
      {"table of 16 bytes", sfnt(singTable(16, 0)), true, -1},
      {"outside the font", sfnt(singTable(44, 28), 1, 4000), true, -1},
      {"length 0", sfnt(singTable(44, 28), 1, 0), true, -1},
      {"5,000 tables claimed", sfnt(singTable(44, 28), 5000), false, 0},
      {"not an sfnt", "%!PS-AdobeFont" + singTable(44, 28), false, 0},
      {"OTTO", "OTTO" + sfnt(singTable(44, 28)).substr(4), true, 28},
  };
  for (const auto& c : cases) {
    auto sing = findSINGTable(c.font);
    EXPECT_EQ(sing.has_value(), c.present) << c.name;
    if (sing) {
      EXPECT_EQ(singUniqueNameRun(*sing), c.run) << c.name;
    }
  }
}

TEST(FontProgram, FontFilesOfADocument) {
  std::string overflow = sfnt(singTable(60, 40));
  std::string plain = sfnt(singTable(44, 10));
  // Descriptors A and B both point at object 5, which is reported once under FontFile2. B's
  // FontFile3 (object 6, stored uncompressed) gives the second entry, and object 8 is not a font,
  // so it gives none.
  std::string doc = pdftest::rawPDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Type /FontDescriptor /FontName /A /FontFile2 5 0 R >>",
      "<< /Type /FontDescriptor /FontName /B /FontFile2 5 0 R /FontFile3 6 0 R >>",
      pdftest::flateStreamObject(overflow),
      pdftest::streamObject(plain),
      "<< /Type /FontDescriptor /FontName /C /FontFile 8 0 R >>",
      pdftest::streamObject("not a font at all"),
  });
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  auto r = runEmbeddedFontExtraction(doc, dl);
  ASSERT_FALSE(r.err) << r.err->message();
  ASSERT_EQ(r.value.size(), 2u);  // object 5 examined once
  EXPECT_EQ(r.value[0].FontFileKey, "FontFile2");
  EXPECT_EQ(r.value[0].UniqueNameRun, 40);
  EXPECT_TRUE(r.value[0].Overflow);
  EXPECT_EQ(r.value[1].FontFileKey, "FontFile3");
  EXPECT_EQ(r.value[1].UniqueNameRun, 10);
  EXPECT_FALSE(r.value[1].Overflow);
}

// Run-length encoding: literal runs of at most 128 bytes, then the end mark.
std::string runLength(const std::string& data) {
  std::string out;
  // Each chunk of up to 128 bytes is written as a length byte n-1 and then the chunk. For 300
  // bytes this gives 127, 127 and 43 before their chunks, then the end byte 128.
  for (size_t i = 0; i < data.size(); i += 128) {
    const std::string run = data.substr(i, 128);
    out += static_cast<char>(run.size() - 1);
    out += run;
  }
  return out + static_cast<char>(128);
}

std::string asciiHex(const std::string& data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // Two lowercase hex digits per byte, then '>' to end the data.
  for (unsigned char c : data) out += {digits[c >> 4], digits[c & 15]};
  return out + ">";
}

// A font program is read through whatever filters the library decodes.
TEST(FontProgram, FontProgramUnderEachFilter) {
  const std::string font = sfnt(singTable(60, 40));
  // The same program is stored under run-length alone or under a chain whose outer filter is
  // undone first; the overflow must be seen in every case.
  struct Case {
    const char* name;
    std::string stored;
    std::string filter;
  } cases[] = {
      {"run length", runLength(font), "/RunLengthDecode"},
      {"hex over run length", asciiHex(runLength(font)), "[/ASCIIHexDecode /RunLengthDecode]"},
      {"flate over run length", pdftest::zlibCompress(runLength(font)),
       "[/FlateDecode /RunLengthDecode]"},
  };
  for (const auto& c : cases) {
    std::string doc = pdftest::rawPDF({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        "<< /Type /FontDescriptor /FontName /A /FontFile2 4 0 R >>",
        pdftest::streamObject(c.stored, "/Filter " + c.filter),
    });
    ManualClock clock;
    Deadline dl(clock, kParseDeadline);
    auto r = runEmbeddedFontExtraction(doc, dl);
    ASSERT_FALSE(r.err) << c.name;
    ASSERT_EQ(r.value.size(), 1u) << c.name;
    EXPECT_TRUE(r.value[0].Overflow) << c.name;
  }
}

TEST(FontProgram, ProgramOverTheCapIsPassedOver) {
  // kFontProgramByteCap zero bytes are added after the sfnt part, so the decoded program exceeds
  // the cap. It is skipped without an error.
  std::string huge = sfnt(singTable(60, 40)) + std::string(kFontProgramByteCap, '\0');
  std::string doc = pdftest::rawPDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Type /FontDescriptor /FontFile2 4 0 R >>",
      pdftest::flateStreamObject(huge),
  });
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  auto r = runEmbeddedFontExtraction(doc, dl);
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(r.value.empty());
}

TEST(FontProgram, UnreadableDocumentIsAnError) {
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  // A document the library cannot read gives an error and no entries.
  auto r = runEmbeddedFontExtraction("%PDF-garbage", dl);
  EXPECT_TRUE(r.err);
  EXPECT_TRUE(r.value.empty());
}

}  // namespace
}  // namespace pdf
