/*
 * Tests how embedded payloads are classified and how they are pulled out of a document.
 * classifyEmbedded is checked directly on raw bytes. runEmbeddedFileExtraction is checked on
 * documents whose attachments sit in the catalog's name tree, and on documents the library cannot
 * read, where it falls back to EmbeddedFile streams found in the raw text. Cases cover the kind
 * chosen from the content, relationship parts inside packages, the read bounds on large packages,
 * and the cap on attachments per document.
 */
#include "pdf/extract/embedded_files.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"
#include "pdf_test_zip.h"

namespace pdf {
namespace {

using pdftest::ManualClock;
using pdftest::rawPDF;

// Eight fixed leading bytes followed by 64 zero bytes; the classification cases expect kind "ole2"
// for it, and the attachment tests reuse it as content.
const std::string kOLE = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(64, '\0');
// One relationship of the attachedTemplate type with TargetMode External; when found, the
// classifier is expected to report its type in lower case together with its target.
const std::string kRemoteTemplate =
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/attachedTemplate\" "
    "Target=\"http://evil.example/t.dotm\" TargetMode=\"External\"/>";

// A document with the given attachments (name, content), through the
// document's name tree.
std::string withAttachments(const std::vector<std::pair<std::string, std::string>>& files) {
  // Object 1 is the catalog, filled in after the loop once the name list is known, and object 2 is
  // an empty page tree. Each attachment then adds a file specification and its stream, so the
  // first file gets objects 3 and 4, the second 5 and 6.
  std::vector<std::string> objs = {"", "<< /Type /Pages /Kids [] /Count 0 >>"};
  std::string names;
  for (const auto& [name, content] : files) {
    size_t spec = objs.size() + 1;
    objs.push_back(base::format("<< /Type /Filespec /F (%s) /UF (%s) /EF << /F %d 0 R >> >>", name,
                                name, spec + 1));
    objs.push_back(pdftest::flateStreamObject(content, "/Type /EmbeddedFile"));
    // The name tree holds name and reference pairs in the order given; every caller here passes
    // names already in ascending order.
    names += base::format("(%s) %d 0 R ", name, spec);
  }
  objs[0] =
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" + names + "] >> >> >>";
  return rawPDF(objs);
}

// Each call builds a fresh ManualClock and a Deadline of kParseDeadline on it.
Extracted<std::vector<EmbeddedFileEntry>> extract(const std::string& doc) {
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  return runEmbeddedFileExtraction(doc, dl);
}

TEST(EmbeddedFiles, Classification) {
  std::string internal = kRemoteTemplate;
  internal.erase(internal.find(" TargetMode"), 20);
  // Empty rel and url mean nothing is reported. The last three cases stay "zip": a package without
  // [Content_Types].xml, one without a word/ folder even though it holds the relationship, and one
  // whose member data is garbage.
  struct Case {
    const char* name;
    std::string file;
    std::string kind, rel, url;
  } cases[] = {
      {"ole", kOLE, "ole2", "", ""},
      {"rtf", "{\\rtf1\\ansi x}", "rtf", "", ""},
      {"pdf", "%PDF-1.4 ...", "pdf", "", ""},
      {"three bytes", "abc", "other", "", ""},
      {"remote template", pdftest::wordPackage(kRemoteTemplate), "ooxml", "attachedtemplate",
       "http://evil.example/t.dotm"},
      {"internal template", pdftest::wordPackage(internal), "ooxml", "", ""},
      {"no content types", pdftest::zipArchive({{"word/document.xml", "x"}}), "zip", "", ""},
      {"no office folder",
       pdftest::zipArchive({{"[Content_Types].xml", "x"}, {"a/b.rels", kRemoteTemplate}}), "zip",
       "", ""},
      {"broken zip", "PK\x03\x04garbage", "zip", "", ""},
  };
  // Every case checks the kind and both relationship fields, so an internal relationship, or one
  // that is not looked at, must leave both fields empty.
  for (const auto& c : cases) {
    EmbeddedFileEntry e = classifyEmbedded(c.file);
    EXPECT_EQ(e.Kind, c.kind) << c.name;
    EXPECT_EQ(e.OOXMLExploitRel, c.rel) << c.name;
    EXPECT_EQ(e.OOXMLExploitURL, c.url) << c.name;
  }
}

// A relationships part is read to its first MiB, whatever size it has or
// states (one that inflates to 200 MiB included), and a package's first
// members are looked at however many it has.
TEST(EmbeddedFiles, LargePackagesAreInspectedWithinBounds) {
  // 2 MiB of spaces (2u << 20), twice the 1 MiB bound, used either to pad the part after the
  // relationship or to push the relationship past the bound.
  const std::string padding(2u << 20, ' ');
  std::vector<pdftest::ZipMember> crowded = {{"[Content_Types].xml", "x"},
                                             {"word/document.xml", "x"},
                                             {"word/_rels/document.xml.rels", kRemoteTemplate}};
  // Adds kMaxZipMembers plus ten members after the three package parts; the relationships part
  // comes third, so it is among the members that are looked at.
  for (size_t i = 0; i < kMaxZipMembers + 10; ++i)
    crowded.push_back({base::format("word/media/p%d.bin", i), "x"});
  auto package = [](const std::string& rels, bool deflated) {
    return pdftest::zipArchive({{"[Content_Types].xml", "x"},
                                {"word/document.xml", "x"},
                                {"word/_rels/document.xml.rels", rels, deflated}});
  };
  // A relationship inside the first MiB is found even when the part is larger or inflates to 200
  // MiB. One placed after 2 MiB of padding is not found, yet the kind stays ooxml.
  struct Case {
    const char* name;
    std::string zip;
    std::string kind, rel;
  } cases[] = {
      {"part padded past 1 MiB", package(kRemoteTemplate + padding, false), "ooxml",
       "attachedtemplate"},
      {"part inflating to 200 MiB", package(kRemoteTemplate + std::string(200u << 20, ' '), true),
       "ooxml", "attachedtemplate"},
      {"relationship past the first MiB", package(padding + kRemoteTemplate, false), "ooxml", ""},
      {"more members than are looked at", pdftest::zipArchive(crowded), "ooxml",
       "attachedtemplate"},
  };
  for (const auto& c : cases) {
    EmbeddedFileEntry e = classifyEmbedded(c.zip);
    EXPECT_EQ(e.Kind, c.kind) << c.name;
    EXPECT_EQ(e.OOXMLExploitRel, c.rel) << c.name;
  }
}

TEST(EmbeddedFiles, AttachmentsOfADocument) {
  // The entries keep name-tree order, and each content is classified on its own.
  auto r = extract(withAttachments(
      {{"a.doc", kOLE}, {"b.docx", pdftest::wordPackage(kRemoteTemplate)}, {"c.txt", "hi"}}));
  ASSERT_FALSE(r.err);
  ASSERT_EQ(r.value.size(), 3u);
  EXPECT_EQ(r.value[0].Name, "a.doc");
  EXPECT_EQ(r.value[0].Kind, "ole2");
  EXPECT_EQ(r.value[1].Name, "b.docx");
  EXPECT_EQ(r.value[1].Kind, "ooxml");
  EXPECT_EQ(r.value[1].OOXMLExploitRel, "attachedtemplate");
  EXPECT_EQ(r.value[2].Kind, "other");

  std::vector<std::pair<std::string, std::string>> many;
  // Seventy attachments, f00.bin to f69.bin. The result is cut to kMaxEmbeddedFiles, and because
  // the last name kept is f63.bin, the first 64 are kept in order.
  for (int i = 0; i < 70; ++i) many.emplace_back(base::format("f%02d.bin", i), "x");
  r = extract(withAttachments(many));
  ASSERT_EQ(r.value.size(), kMaxEmbeddedFiles);
  EXPECT_EQ(r.value.back().Name, "f63.bin");
}

// Entries from the raw scan carry no name, come in stream order, and the compressed stream is
// inflated before it is classified.
TEST(EmbeddedFiles, RawScanWhenTheLibraryFails) {
  // No cross-reference structure the library can use, and streams of type
  // EmbeddedFile, one compressed.
  std::string doc = "%PDF-1.7\ngarbage\n1 0 obj\n" +
                    pdftest::flateStreamObject(kOLE, "/Type /EmbeddedFile") +
                    "\nendobj\n2 0 obj\n" +
                    pdftest::streamObject("{\\rtf1 x}", "/Type /EmbeddedFile") + "\nendobj\n";
  auto r = extract(doc);
  // The fallback's findings count as success, so there is no error even though the library could
  // not read the document.
  EXPECT_FALSE(r.err);
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[0].Name, "");
  EXPECT_EQ(r.value[0].Kind, "ole2");
  EXPECT_EQ(r.value[1].Kind, "rtf");

  // Text with no EmbeddedFile stream to fall back on gives an error and no entries.
  r = extract("%PDF-1.7 garbage");
  EXPECT_TRUE(r.value.empty());
  EXPECT_TRUE(r.err);
}

}  // namespace
}  // namespace pdf
