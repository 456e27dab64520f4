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

TEST(JSExtraction, LaterObjectWithTheSameKeyReplacesTheEarlier) {
  std::string doc =
      "%PDF-1.7\n1 0 obj\n<< /JS (old) >>\nendobj\n1 0 obj\n<< /JS (new) >>\nendobj\n";
  auto got = scripts(doc);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Code, "new");
}

}  // namespace
}  // namespace pdf
