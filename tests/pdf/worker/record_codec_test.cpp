/*
 * Tests how a worker's parse record is encoded as changes and decoded again, including how
 * malformed bytes are refused. RecordChanges::take encodes what differs since its previous call on
 * the same object. A fresh object sends everything set. Through `whole` it reports whether the
 * change left image bytes behind, and applyChanges decodes the result into a ParsedPDF. The
 * helpers Filler, FillField and Printer are visitors handed to a record's describe, which calls
 * field(name, member) on them for each listed field. This lets tests fill and compare every listed
 * field without naming any.
 */
#include "pdf/worker/record_codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/worker/protocol.h"

namespace pdf::worker {
namespace {

// A record with every field and every member set to a value of its own.
ParsedPDF fullRecord() {
  ParsedPDF r;
  r.Producer = "producer";
  r.Creator = "creator";
  r.Title = "title";
  r.Author = "author";
  r.CreationDateRaw = "D:20240101";
  r.ModDateRaw = "D:20230101";
  r.Encrypted = true;
  r.PageCount = 3;
  r.FontNames = {"F1", "F2"};
  ExtractedImage img;
  img.PageNr = 2;
  img.ObjNr = 7;
  img.Name = std::make_shared<const std::string>("Im1");
  img.Width = 640;
  img.Height = 480;
  r.Images = {img};
  r.Text = "text\n";
  r.OCRText = "ocr";
  r.OCRInfoTag = "pdf_ocr_timeout";
  r.EmbeddedJS = {{"open_action", "app.alert(1)"}};
  r.FontMatrixIssues = {{"Base", "Type1", true, true, "[1 0 0 1 0 (x)]"}};
  r.XFAScripts = {{"application/x-javascript", "xfa.host"}};
  r.HasXFA = true;
  r.URIActions = {{"http://127.0.0.1/a"}};
  r.EmbeddedFontIssues = {{"FontFile2", true, 300, true}};
  r.EmbeddedFiles = {{"a.docx", "ooxml", "rel", "http://127.0.0.1/t"}};
  // StructuralErr alone carries a code other than the default, so the first test can check that
  // codes travel as well as messages.
  r.StructuralErr = base::Error("structural", base::Code::kDeadlineExceeded);
  r.ImageErr = base::Error("image");
  r.TextErr = base::Error("text");
  r.JSErr = base::Error("js");
  r.FontMatrixErr = base::Error("fontmatrix");
  r.XFAErr = base::Error("xfa");
  r.URIErr = base::Error("uri");
  r.FontProgramErr = base::Error("fontprogram");
  r.EmbeddedFileErr = base::Error("embeddedfile");
  return r;
}

std::string errText(const std::optional<base::Error>& e) { return e ? e->message() : "<none>"; }

// Gives the members it is handed values of their own, numbered as they
// come; each list gets two elements.
struct Filler {
  // Counts every value handed out, starting at 1, so each filled number and string differs from
  // its neighbours and from its default. Bools bump it too, which keeps later numbering in step.
  int n = 0;
  template <class T>
  void field(std::string_view, T& member) {
    set(member);
  }
  void set(std::string& s) { s = "v" + std::to_string(++n); }
  void set(std::shared_ptr<const std::string>& s) {
    s = std::make_shared<const std::string>("name" + std::to_string(++n));
  }
  void set(std::shared_ptr<const ImageFile>&) {}  // an image's file stays in the worker
  void set(int64_t& v) { v = ++n; }
  void set(bool& b) {
    b = true;
    ++n;
  }
  void set(std::optional<base::Error>& e) {
    e = base::Error("e" + std::to_string(++n), base::Code::kDeadlineExceeded);
  }
  template <class T>
  void set(std::vector<T>& list) {
    // Resizing to exactly two also replaces any elements already there, so every element of the
    // list is freshly filled.
    list.resize(2);
    for (T& x : list) set(x);
  }
  template <class T>
  requires requires(T& r, Filler& f) { r.describe(f); }
  // The requires clause picks this overload only for types with describe, so a nested record gets
  // every one of its own fields filled.
  void set(T& record) { record.describe(*this); }
};

// Fills the field of the record at place `only` of its list (every field
// when none).
struct FillField {
  Filler& fill;
  // An index that matches no field, such as -1, makes this a pure counter.
  std::optional<int> only;
  int at = 0;
  template <class T>
  void field(std::string_view, T& member) {
    // The index advances for every field, filled or not, so after one pass it equals the number of
    // fields.
    if (!only || *only == at) fill.set(member);
    ++at;
  }
};

// Every field and member of a record, one line each, by its path.
struct Printer {
  std::string out;
  // Builds a dotted path. For a list field named L whose records have a field W, the lines read
  // "L=2 elements", then "L[0].W=...".
  std::string path;
  template <class T>
  void field(std::string_view name, T& member) {
    const std::string outer = path;
    path += name;
    put(member);
    // Restoring here also undoes the "." that put(record) appends without removing.
    path = outer;
  }
  void line(const std::string& value) { out += path + "=" + value + "\n"; }
  void put(const std::string& s) { line(s); }
  void put(const std::shared_ptr<const std::string>& s) { line(s ? *s : "<none>"); }
  void put(const std::shared_ptr<const ImageFile>& f) { line(f ? "<file>" : "<none>"); }
  void put(int64_t v) { line(std::to_string(v)); }
  void put(bool b) { line(b ? "true" : "false"); }
  void put(const std::optional<base::Error>& e) {
    // The code's number is printed next to the message, so a lost code makes two printouts differ.
    line(e ? e->message() + " code " + std::to_string(static_cast<int>(e->code())) : "<none>");
  }
  template <class T>
  void put(std::vector<T>& list) {
    // Printing the size first means a list that arrives with a different length shows up even
    // before its elements are printed.
    line(std::to_string(list.size()) + " elements");
    const std::string outer = path;
    for (size_t i = 0; i < list.size(); ++i) {
      path = outer + "[" + std::to_string(i) + "]";
      put(list[i]);
    }
    path = outer;
  }
  template <class T>
  requires requires(T& r, Printer& p) { r.describe(p); }
  void put(T& record) {
    path += ".";
    record.describe(*this);
  }
};

std::string printed(ParsedPDF r) {
  Printer p;
  // The record is taken by value, so callers can pass temporaries while describe still gets a
  // modifiable record.
  r.describe(p);
  return p.out;
}

int listedFields() {
  Filler fill;
  // Only top-level fields are counted, because with no match set() is never called and nested
  // lists are never entered.
  FillField count{fill, -1};  // fills none, counts them
  ParsedPDF r;
  r.describe(count);
  return count.at;
}

TEST(RecordChanges, EveryFieldReachesTheAgent) {
  RecordChanges changes;
  bool whole = false;
  // The first take on a fresh RecordChanges sends every field, and since fullRecord sets no image
  // bytes the change is whole.
  const std::string encoded = changes.take(fullRecord(), whole);
  EXPECT_TRUE(whole);
  ParsedPDF r;
  ASSERT_TRUE(applyChanges(encoded, r).ok());
  EXPECT_EQ(r.Producer, "producer");
  EXPECT_EQ(r.Creator, "creator");
  EXPECT_EQ(r.Title, "title");
  EXPECT_EQ(r.Author, "author");
  EXPECT_EQ(r.CreationDateRaw, "D:20240101");
  EXPECT_EQ(r.ModDateRaw, "D:20230101");
  EXPECT_TRUE(r.Encrypted);
  EXPECT_EQ(r.PageCount, 3);
  EXPECT_EQ(r.FontNames, (std::vector<std::string>{"F1", "F2"}));
  ASSERT_EQ(r.Images.size(), 1u);
  EXPECT_EQ(r.Images[0].PageNr, 2);
  EXPECT_EQ(r.Images[0].ObjNr, 7);
  EXPECT_EQ(r.Images[0].name(), "Im1");
  EXPECT_EQ(r.Images[0].Width, 640);
  EXPECT_EQ(r.Images[0].Height, 480);
  EXPECT_EQ(r.Text, "text\n");
  EXPECT_EQ(r.OCRText, "ocr");
  EXPECT_EQ(r.OCRInfoTag, "pdf_ocr_timeout");
  ASSERT_EQ(r.EmbeddedJS.size(), 1u);
  EXPECT_EQ(r.EmbeddedJS[0].Location, "open_action");
  EXPECT_EQ(r.EmbeddedJS[0].Code, "app.alert(1)");
  ASSERT_EQ(r.FontMatrixIssues.size(), 1u);
  EXPECT_EQ(r.FontMatrixIssues[0].BaseFont, "Base");
  EXPECT_EQ(r.FontMatrixIssues[0].Subtype, "Type1");
  EXPECT_TRUE(r.FontMatrixIssues[0].HasLiteralString);
  EXPECT_TRUE(r.FontMatrixIssues[0].HasInjectionPattern);
  EXPECT_EQ(r.FontMatrixIssues[0].RawContent, "[1 0 0 1 0 (x)]");
  ASSERT_EQ(r.XFAScripts.size(), 1u);
  EXPECT_EQ(r.XFAScripts[0].ContentType, "application/x-javascript");
  EXPECT_EQ(r.XFAScripts[0].Code, "xfa.host");
  EXPECT_TRUE(r.HasXFA);
  ASSERT_EQ(r.URIActions.size(), 1u);
  EXPECT_EQ(r.URIActions[0].URL, "http://127.0.0.1/a");
  ASSERT_EQ(r.EmbeddedFontIssues.size(), 1u);
  EXPECT_EQ(r.EmbeddedFontIssues[0].FontFileKey, "FontFile2");
  EXPECT_TRUE(r.EmbeddedFontIssues[0].HasSINGTable);
  EXPECT_EQ(r.EmbeddedFontIssues[0].UniqueNameRun, 300);
  EXPECT_TRUE(r.EmbeddedFontIssues[0].Overflow);
  ASSERT_EQ(r.EmbeddedFiles.size(), 1u);
  EXPECT_EQ(r.EmbeddedFiles[0].Name, "a.docx");
  EXPECT_EQ(r.EmbeddedFiles[0].Kind, "ooxml");
  EXPECT_EQ(r.EmbeddedFiles[0].OOXMLExploitRel, "rel");
  EXPECT_EQ(r.EmbeddedFiles[0].OOXMLExploitURL, "http://127.0.0.1/t");
  EXPECT_EQ(errText(r.StructuralErr), "structural");
  // Checks that the condition code survives the trip as well as the message.
  EXPECT_EQ(r.StructuralErr->code(), base::Code::kDeadlineExceeded);
  EXPECT_EQ(errText(r.ImageErr), "image");
  EXPECT_EQ(errText(r.TextErr), "text");
  EXPECT_EQ(errText(r.JSErr), "js");
  EXPECT_EQ(errText(r.FontMatrixErr), "fontmatrix");
  EXPECT_EQ(errText(r.XFAErr), "xfa");
  EXPECT_EQ(errText(r.URIErr), "uri");
  EXPECT_EQ(errText(r.FontProgramErr), "fontprogram");
  EXPECT_EQ(errText(r.EmbeddedFileErr), "embeddedfile");
}

// What the record lists is what travels: every field and every member of
// its lists' records arrives as it was sent, and so does the change of a
// field when it alone changed after an earlier stage; a field added to
// the list is checked here with the others.
TEST(RecordChanges, EveryListedFieldArrivesAsSent) {
  ParsedPDF sent;
  Filler fill;
  FillField all{fill, std::nullopt};
  // Fills every field and every member of the lists' records, two elements per list.
  sent.describe(all);
  RecordChanges changes;
  bool whole = false;
  ParsedPDF got;
  ASSERT_TRUE(applyChanges(changes.take(sent, whole), got).ok());
  EXPECT_TRUE(whole);
  // Comparing printouts covers every field describe lists, so a newly listed field is checked here
  // without this test naming it.
  EXPECT_EQ(printed(got), printed(sent));

  for (int i = 0; i < listedFields(); ++i) {
    SCOPED_TRACE(i);
    // A fresh stage per field keeps what earlier rounds sent from hiding this round's change.
    RecordChanges stage;
    ParsedPDF rec;
    (void)stage.take(rec, whole);
    // The empty record was taken first as a baseline, so the next take carries only field i.
    Filler one;
    FillField only{one, i};
    rec.describe(only);
    ParsedPDF arrived;
    ASSERT_TRUE(applyChanges(stage.take(rec, whole), arrived).ok());
    EXPECT_EQ(printed(arrived), printed(rec));
    // Guards against field i being left unfilled, which would make the equality above pass
    // trivially.
    EXPECT_NE(printed(arrived), printed(ParsedPDF{}));
  }
}

// Each stage hands over only what it changed, and a result with image bytes
// is not whole (the bytes stay in the worker).
TEST(RecordChanges, OnlyWhatAStageChanged) {
  RecordChanges changes;
  ParsedPDF rec;
  bool whole = false;
  rec.Producer = "p";
  const std::string first = changes.take(rec, whole);
  EXPECT_TRUE(whole);

  ExtractedImage img;
  img.Width = 10;
  // Only a non-null ImageFile matters here, and its contents are never read back.
  img.Bytes = std::make_shared<const ImageFile>(std::string("\x89PNG"));
  rec.Images = {img};
  const std::string second = changes.take(rec, whole);
  // The images changed and carry bytes, which are not encoded, so this change is not whole.
  EXPECT_FALSE(whole);
  ParsedPDF got;
  ASSERT_TRUE(applyChanges(second, got).ok());
  // Producer has not changed since the first take and is not sent again, so the fresh record keeps
  // its empty default.
  EXPECT_EQ(got.Producer, "");
  ASSERT_EQ(got.Images.size(), 1u);
  EXPECT_EQ(got.Images[0].Width, 10);
  // Width travels but the bytes do not, so the decoded image has none.
  EXPECT_EQ(got.Images[0].Bytes, nullptr);

  rec.TextErr = base::Error("text");
  ParsedPDF third;
  ASSERT_TRUE(applyChanges(changes.take(rec, whole), third).ok());
  // The images did not change this time and are not resent, so no bytes are left behind and the
  // change is whole again.
  EXPECT_TRUE(whole);
  EXPECT_EQ(errText(third.TextErr), "text");
  EXPECT_TRUE(third.Images.empty());
  EXPECT_EQ(third.Producer, "");
}

TEST(RecordChanges, BytesThatDoNotDecodeAreRefused) {
  RecordChanges changes;
  bool whole = false;
  const std::string encoded = changes.take(fullRecord(), whole);
  // The hand-written case is built with an explicit length of 24 so that its embedded zero bytes
  // are kept. Without it the string would end at the first zero.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut short", encoded.substr(0, encoded.size() / 2)},
      {"trailing bytes", encoded + "x"},
      {"empty", ""},
      {"a list longer than the bytes", std::string("\x01\0\0\0\0\0\0\0"
                                                   "\x08\0\0\0\0\0\0\0"
                                                   "\xff\xff\xff\xff\0\0\0\0",
                                                   24)},
  };
  for (const Case& c : cases) {
    ParsedPDF r;
    // The case name is streamed so that a failure names the malformed input.
    EXPECT_FALSE(applyChanges(c.bytes, r).ok()) << c.name;
  }
}

// The worker reads hostile documents: a condition number it sends that names
// no condition arrives as none, with the message kept.
TEST(RecordChanges, UnknownConditionArrivesAsNone) {
  // The last number has the same low eight bits as kNotFound if kNotFound is below 256, so it must
  // be read in full to arrive as none.
  for (int64_t number : {int64_t{-1}, int64_t{static_cast<int64_t>(base::kLastCode) + 1},
                         int64_t{256 + static_cast<int64_t>(base::Code::kNotFound)}}) {
    SCOPED_TRACE(number);
    FieldWriter w;
    // The bytes are written by hand because a base::Error cannot carry a number that names no
    // condition.
    w.integer(1).integer(20).integer(1).text("structural").integer(number);
    ParsedPDF r;
    // An unknown condition is not a decoding failure, so the rest of the record still arrives.
    ASSERT_TRUE(applyChanges(w.bytes(), r).ok());
    EXPECT_EQ(errText(r.StructuralErr), "structural");
    EXPECT_EQ(r.StructuralErr->code(), base::Code::kNone);
  }
}

}  // namespace
}  // namespace pdf::worker
