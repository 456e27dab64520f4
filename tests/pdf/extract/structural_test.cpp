/*
 * Tests of the structural stage: runStructural takes a document's bytes, most of them built by
 * pdftest::build from a Doc description, and returns a StructuralResult holding an optional error
 * and an optional info record. The tests check that the information fields, the page count and the
 * font names are read. A document with no information gives empty fields. An unreadable
 * information object or garbage bytes give an error and no record. A user password gives an error
 * but still a record marked Encrypted, while encryption without a user password opens normally.
 */
#include "pdf/extract/structural.h"

#include <gtest/gtest.h>

#include "pdf_test_docs.h"

namespace pdf {
namespace {

TEST(Structural, ReadsTheDocumentInformation) {
  pdftest::Doc d;
  d.info = {{"Producer", "Skia/PDF m120"},          {"Creator", "Chromium"},
            {"Title", "Invoice \xC3\xA9t\xC3\xA9"}, {"Author", "Finance"},
            {"CreationDate", "D:20240102030405Z"},  {"ModDate", "D:20240101000000+01'00'"}};
  d.pageTexts = {"a", "b", "c"};
  // The built document has a Helvetica font of its own ahead of these, so the expected list starts
  // with Helvetica and holds it twice.
  d.extraFonts = {"ABCDEF+Calibri", "Arial#E9", "Helvetica"};
  StructuralResult r = runStructural(pdftest::build(d));
  ASSERT_FALSE(r.err) << r.err->message();
  ASSERT_TRUE(r.info);
  EXPECT_EQ(r.info->Producer, "Skia/PDF m120");
  EXPECT_EQ(r.info->Creator, "Chromium");
  EXPECT_EQ(r.info->Title, "Invoice \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(r.info->Author, "Finance");
  EXPECT_EQ(r.info->CreationDate, "D:20240102030405Z");
  EXPECT_EQ(r.info->ModDate, "D:20240101000000+01'00'");
  EXPECT_FALSE(r.info->Encrypted);
  EXPECT_EQ(r.info->PageCount, 3);
  // Every font object in object order; duplicates kept; "#" escapes read as
  // the bytes they stand for.
  EXPECT_EQ(r.info->FontNames,
            (std::vector<std::string>{"Helvetica", "ABCDEF+Calibri", "Arial\xE9", "Helvetica"}));
}

TEST(Structural, DocumentWithoutInformationHasEmptyFields) {
  pdftest::Doc d;
  StructuralResult r = runStructural(pdftest::build(d));
  ASSERT_FALSE(r.err);
  ASSERT_TRUE(r.info);
  EXPECT_EQ(r.info->Producer, "");
  // A Doc with no page texts still gives one page.
  EXPECT_EQ(r.info->PageCount, 1);
}

TEST(Structural, UnreadableInformationIsAnError) {
  pdftest::Doc d;
  d.infoObject = "42";
  StructuralResult r = runStructural(pdftest::build(d));
  EXPECT_TRUE(r.err);
  EXPECT_FALSE(r.info);
}

TEST(Structural, PasswordProtectedDocumentIsRefusedAsEncrypted) {
  pdftest::Doc d;
  d.info = {{"Producer", "Secret"}};
  d.userPassword = "open-sesame";
  StructuralResult r = runStructural(pdftest::build(d));
  // A user password gives both an error and a record: the record is marked Encrypted, but its
  // Producer stays empty because the information cannot be read.
  ASSERT_TRUE(r.err);
  ASSERT_TRUE(r.info);
  EXPECT_TRUE(r.info->Encrypted);
  EXPECT_EQ(r.info->Producer, "");
}

TEST(Structural, EncryptedWithoutUserPasswordOpens) {
  pdftest::Doc d;
  d.info = {{"Producer", "Open"}};
  d.encrypt = true;
  StructuralResult r = runStructural(pdftest::build(d));
  ASSERT_FALSE(r.err) << r.err->message();
  EXPECT_TRUE(r.info->Encrypted);
  EXPECT_EQ(r.info->Producer, "Open");
}

TEST(Structural, GarbageIsAnError) {
  for (std::string doc : {std::string("%PDF-"), std::string("%PDF-1.7\nnothing here at all")}) {
    testing::internal::CaptureStderr();
    StructuralResult r = runStructural(doc);
    // The stage must produce no stderr output, even for bytes it cannot parse.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "")
        << doc;  // the library's warnings stay quiet
    EXPECT_TRUE(r.err) << doc;
    EXPECT_FALSE(r.info) << doc;
  }
}

}  // namespace
}  // namespace pdf
