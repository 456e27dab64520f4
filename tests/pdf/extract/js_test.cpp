#include "pdf/extract/js.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "pdf_test_docs.h"
#include "pdf_test_support.h"

namespace pdf {
namespace {

using pdftest::ManualClock;
using pdftest::rawPDF;

// The scripts of `doc`; the same whether the stream pass inflates the
// streams itself or reads them from the shared scan text.
std::vector<EmbeddedJSEntry> scripts(const std::string& doc) {
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  auto r = runJSExtraction(doc, dl);
  EXPECT_FALSE(r.err);
  ScanText scan;
  auto shared = runJSExtraction(doc, dl, &scan);
  EXPECT_FALSE(shared.err);
  EXPECT_EQ(shared.value.size(), r.value.size());
  for (size_t i = 0; i < r.value.size() && i < shared.value.size(); ++i) {
    EXPECT_EQ(shared.value[i].Code, r.value[i].Code);
    EXPECT_EQ(shared.value[i].Location, r.value[i].Location);
  }
  return r.value;
}

const std::string kAction = "<< /Type /Action /S /JavaScript /JS (app.alert\\(1\\)) >>";

TEST(JSExtraction, LocationOfAnAction) {
  struct Case {
    const char* name;
    std::string referrer;  // object 1, which may reference the action (object 2)
    std::string want;
  } cases[] = {
      {"open action", "<< /Type /Catalog /OpenAction 2 0 R >>", "open_action"},
      {"field action", "<< /FT /Tx /T (name) /AA << /K 2 0 R >> >>", "field_aa"},
      {"document action", "<< /Type /Catalog /AA << /WC 2 0 R >> >>", "doc_aa"},
      {"referenced elsewhere", "<< /Names [(a) 2 0 R] >>", "names_tree"},
      {"not referenced", "<< /Type /Catalog >>", "names_tree"},
      // The reference text is looked for as it stands: "2 0 R" is part of
      // "12 0 R", while "2 00 R" and "2  0 R" are other texts.
      {"inside a longer number", "<< /Type /Catalog /OpenAction 12 0 R >>", "open_action"},
      {"other generation text", "<< /Type /Catalog /OpenAction 2 00 R >>", "names_tree"},
      {"two blanks", "<< /Type /Catalog /OpenAction 2  0 R >>", "names_tree"},
  };
  for (const auto& c : cases) {
    auto got = scripts(rawPDF({c.referrer, kAction}));
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].Location, c.want) << c.name;
    EXPECT_EQ(got[0].Code, "app.alert(1)") << c.name;
  }
}

TEST(JSExtraction, ValuesOfTheJSEntry) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    std::vector<std::string> want;  // codes
  } cases[] = {
      {"nothing to scan", {"<< /Type /Catalog >>"}, {}},
      {"no action marker: object", {"<< /JS (x = 1;) >>"}, {"x = 1;"}},
      {"hex string", {"<< /S /JavaScript /JS <6869> >>"}, {"hi"}},
      {"reference to a flate stream",
       {"<< /S /JavaScript /JS 2 0 R >>", pdftest::flateStreamObject("this.print();")},
       {"this.print();"}},
      {"reference to a missing object", {"<< /S /JavaScript /JS 9 0 R >>"}, {}},
      {"same script twice", {"<< /JS (a();) >>", "<< /JS (a();) >>"}, {"a();"}},
      {"only the first /JS of a body", {"<< /JS (one) /JS (two) >>"}, {"one"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& e : scripts(rawPDF(c.objects))) got.push_back(e.Code);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(JSExtraction, ScriptInsideAnObjectStream) {
  std::string inner =
      "5 0 << /Type /Catalog /OpenAction 6 0 R >> << /S /JavaScript /JS (evil\\(\\)) >>";
  auto got = scripts(rawPDF(
      {"<< /Type /Catalog >>", pdftest::flateStreamObject(inner, "/Type /ObjStm /N 2 /First 4")}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Code, "evil()");
  EXPECT_EQ(got[0].Location, "open_action");

  // Without an action marker near the entry it counts as an object script.
  got = scripts(rawPDF({pdftest::flateStreamObject("<< /JS (plain) >>", "/Type /ObjStm")}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Location, "object");
}

TEST(JSExtraction, AtMost64ScriptsInObjectOrder) {
  std::vector<std::string> objs;
  for (int i = 0; i < 65; ++i) objs.push_back(base::format("<< /JS (s%d) >>", i));
  // Objects written in descending number: the scan still takes the lowest.
  std::string doc = "%PDF-1.7\n";
  for (int i = 65; i >= 1; --i) doc += base::format("%d 0 obj\n%s\nendobj\n", i, objs[i - 1]);
  auto got = scripts(doc);
  ASSERT_EQ(got.size(), 64u);
  EXPECT_EQ(got.front().Code, "s0");
  EXPECT_EQ(got.back().Code, "s63");
}

TEST(JSExtraction, ScriptCutAt2MiB) {
  auto got = scripts(rawPDF({"<< /JS (" + std::string(kScriptByteCap + 10, 'a') + ") >>"}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Code.size(), kScriptByteCap);
}

TEST(JSExtraction, StopsOnceTheDeadlineHasPassed) {
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  clock.advance(kParseDeadline);
  auto r = runJSExtraction(rawPDF({"<< /JS (a) >>"}), dl);
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(r.value.empty());
}

// One stream that repeats a construct `n` times and then holds a real
// action: each construct made every "/JS" read far ahead (a hexadecimal
// string with no hex digits before one ">" at the end, literal strings that
// never close, the same large object referenced again and again).
TEST(JSExtraction, LongRunsOfOneConstructInAStreamStayLinear) {
  const std::string real = "<< /S /JavaScript /JS (app.launchURL\\(1\\)) >>";
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> objects;  // before the stream object
    size_t wantScripts;
  } cases[] = {
      {"hex strings before one far >", pdftest::repeated("/JS<zz ", 150'000) + real + ">", {}, 1},
      // Read one after the other, every string would run past the 2 MiB cut
      // and give the same text; the first string holds the "/JS" of the next
      // 2 MiB, the second string the rest.
      {"unclosed literal strings", pdftest::repeated("/JS(", 1'000'000) + real, {}, 2},
      {"one large object referenced each time",
       pdftest::repeated("/JS 1 0 R ", 100'000) + real,
       {pdftest::flateStreamObject(std::string(1u << 20, 'a'))},
       2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> objs = c.objects;
    objs.push_back(pdftest::flateStreamObject(c.data, "/Type /ObjStm"));
    auto got = scripts(rawPDF(objs));
    bool found = false;
    for (const auto& e : got) found = found || e.Code.find("app.launchURL(1)") != std::string::npos;
    EXPECT_TRUE(found) << c.name;
    EXPECT_EQ(got.size(), c.wantScripts) << c.name;
  }
}

TEST(JSExtraction, NestedStringIsPartOfTheOuterScript) {
  auto got = scripts(
      rawPDF({pdftest::flateStreamObject("/JS (a /JS (b) c) /JS <6869>", "/Type /ObjStm")}));
  std::vector<std::string> codes;
  for (const auto& e : got) codes.push_back(e.Code);
  EXPECT_EQ(codes, (std::vector<std::string>{"a /JS (b) c", "hi"}));
}

// The deadline is tested at every "/JS" of a stream, not only between
// streams: once it passes, the scripts read so far are the result.
TEST(JSExtraction, DeadlinePassingInsideAStreamKeepsWhatWasRead) {
  std::string data;
  for (int i = 0; i < 40; ++i) data += base::format("/JS (s%d) ", i);
  std::string doc = rawPDF({pdftest::flateStreamObject(data, "/Type /ObjStm")});
  ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  clock.setStepOnRead(base::Duration(1'000'000'000));
  auto r = runJSExtraction(doc, dl);
  EXPECT_FALSE(r.err);
  EXPECT_GT(r.value.size(), 0u);
  EXPECT_LT(r.value.size(), 40u);
  for (size_t i = 0; i < r.value.size(); ++i) EXPECT_EQ(r.value[i].Code, base::format("s%d", i));
}

// 100,000 objects holding the same action: the one script is taken once and
// its location decided once.
TEST(JSExtraction, ManyCopiesOfOneActionGiveOneEntry) {
  std::vector<std::string> objs = {"<< /Type /Catalog /OpenAction 2 0 R >>"};
  for (int i = 0; i < 100'000; ++i) objs.push_back(kAction);
  auto got = scripts(rawPDF(objs));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Location, "open_action");
}

TEST(JSExtraction, LaterObjectWithTheSameKeyReplacesTheEarlier) {
  std::string doc =
      "%PDF-1.7\n1 0 obj\n<< /JS (old) >>\nendobj\n1 0 obj\n<< /JS (new) >>\nendobj\n";
  auto got = scripts(doc);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Code, "new");
}

}  // namespace
}  // namespace pdf
