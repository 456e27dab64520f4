// The page view: the distinct pages of the tree, each once, in document
// order, whatever the tree states or repeats.
#include "pdf/parse/page_view.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "pdf/parse/qpdf.h"
#include "pdf_test_raw.h"
#include "pdf_test_support.h"

namespace pdf {
namespace {

using pdftest::rawPDF;

// Object source for a page dictionary whose /Parent refers to object `parent`; `more` adds keys
// just before the closing bracket.
std::string page(int parent, const std::string& more = "") {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R " + more + " >>";
}

// Object numbers of the view's pages in view order, compared with each case's `want`.
std::vector<int> pageObjects(const PageView& v) {
  std::vector<int> out;
  for (const ViewPage& p : v.pages) out.push_back(p.page.getObjectID());
  return out;
}

// Expected orders follow the kids depth-first. In the first case node 4 sits between pages 3 and
// 7, so its pages 5 and 6 come between them. Repeats, a node that lists the root, null, an
// integer, an object that does not exist and a node with no kids all add nothing. A /Count past 32
// bits is ignored.
TEST(PageView, EveryPageOnceInDocumentOrder) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    std::vector<int> want;
  } cases[] = {
      {"nested nodes",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 4 >>", page(2),
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>", page(4), page(4), page(2)},
       {3, 5, 6, 7}},
      {"a page listed again and again",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R 3 0 R 4 0 R] /Count 5 >>", page(2),
        page(2)},
       {3, 4}},
      {"a node that is its own ancestor",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page(2),
        "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 4 0 R 5 0 R] /Count 9 >>", page(4)},
       {3, 5}},
      {"a /Count that lies",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 2147483648 >>", page(2)},
       {3}},
      {"kids that are no pages",
       {catalog, "<< /Type /Pages /Kids [3 0 R 9 0 R null 42 4 0 R] /Count 5 >>", page(2),
        "<< /Type /Pages /Parent 2 0 R >>"},
       {3}},
      {"no tree", {"<< /Type /Catalog >>"}, {}},
  };
  for (const auto& c : cases) {
    const std::string doc = rawPDF(c.objects);
    auto q = openQPDF(doc);
    PageView v = walkPages(*q);
    // Each of these broken trees is still walked to the end, so `complete` holds. It is false in
    // the deadline test below.
    EXPECT_TRUE(v.complete) << c.name;
    EXPECT_EQ(pageObjects(v), c.want) << c.name;
  }
}

// Page 3 inherits from the root: resources 8 0 R, /Rotate 90 and the 10 x 10 box. Pages 5 and 7
// take node 4's inline /Resources and /Rotate 180, and still the root's /MediaBox, because node 4
// sets none. Page 6 has its own resources and box. No node sets /CropBox, so it stays null.
TEST(PageView, InheritedAttributesComeFromTheNearestNode) {
  const std::string doc = rawPDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 /Resources 8 0 R /MediaBox [0 0 10 10] "
      "/Rotate 90 >>",
      page(2),
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Resources << /Font << >> >> "
      "/Rotate 180 >>",
      page(4),
      page(4, "/Resources << >> /MediaBox [0 0 5 5]"),
      page(4),
      "<< /XObject << >> >>",
  });
  auto q = openQPDF(doc);
  PageView v = walkPages(*q);
  ASSERT_EQ(v.pages.size(), 4u);
  const PageAttributes &a = v.pages[0].attributes, &b = v.pages[1].attributes,
                       &own = v.pages[2].attributes, &d = v.pages[3].attributes;
  EXPECT_EQ(a.resources.getObjectID(), 8);
  EXPECT_TRUE(QPDFObjectHandle(b.resources).hasKey("/Font"));
  // resourcesKey tells dictionaries apart, so two pages inheriting one inline dictionary share a
  // key, while a page's own dictionary gets a different one.
  EXPECT_EQ(b.resourcesKey, d.resourcesKey);  // one dictionary for both
  EXPECT_NE(a.resourcesKey, b.resourcesKey);
  EXPECT_NE(own.resourcesKey, b.resourcesKey);
  EXPECT_EQ(QPDFObjectHandle(b.rotate).getIntValue(), 180);
  EXPECT_EQ(QPDFObjectHandle(a.rotate).getIntValue(), 90);
  EXPECT_EQ(QPDFObjectHandle(d.mediaBox).unparse(), "[ 0 0 10 10 ]");
  EXPECT_EQ(QPDFObjectHandle(own.mediaBox).unparse(), "[ 0 0 5 5 ]");
  EXPECT_TRUE(QPDFObjectHandle(a.cropBox).isNull());
}

TEST(PageView, StopsWithThePagesWalkedOnceTheDeadlinePasses) {
  // Slot 1 is kept empty until the kids list is built; the 5000 pages become objects 3 to 5002,
  // all children of node 2.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < 5000; ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back(page(2));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 5000 >>";
  const std::string doc = rawPDF(objects);
  pdftest::ManualClock clock;
  Deadline dl(clock, kParseDeadline);
  // From here each read of the clock moves it on by this step, so the deadline runs out partway
  // through the walk of 5000 kids.
  clock.setStepOnRead(base::Duration(1'000'000'000));
  auto q = openQPDF(doc);
  PageView v = walkPages(*q, &dl);
  EXPECT_FALSE(v.complete);
  // The walk that stops early keeps the pages it had already found rather than returning none.
  EXPECT_GT(v.pages.size(), 0u);
  EXPECT_LT(v.pages.size(), 5000u);
}

// A copy written after the tree is flattened lists the view's pages, each
// with what it inherited, to any reader.
TEST(PageView, AFlatTreeListsTheViewsPagesWithWhatTheyInherit) {
  // The tree holds only pages 3 and 5. Page 3 is listed twice, node 4 lists the root again, and
  // /Count 7 overstates. Both pages take the root's inline /Resources, whose font is object 6, and
  // the root's /MediaBox.
  const std::string doc = rawPDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 7 /Resources << /Font << /F1 6 0 R >> >> "
      "/MediaBox [0 0 10 10] >>",
      page(2),
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 2 0 R] >>",
      page(4),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  auto q = openQPDF(doc);
  PageView v = walkPages(*q);
  // Flattening must run on the view from the same document, so the written copy holds just its
  // pages.
  flattenPageTree(*q, v);
  QPDFWriter w(*q);
  w.setOutputMemory();
  w.write();
  auto buf = w.getBufferSharedPointer();
  // The writer's in-memory buffer is copied into a string so it can be opened again as a separate
  // document.
  const std::string copy(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
  auto again = openQPDF(copy);
  std::vector<QPDFObjectHandle> pages = again->getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  // The rewritten /Count matches the two pages of the view, not the 7 stated in the source.
  EXPECT_EQ(again->getRoot().getKey("/Pages").getKey("/Count").getIntValue(), 2);
  for (QPDFObjectHandle& p : pages) {
    EXPECT_EQ(p.getKey("/Resources").getKey("/Font").getKey("/F1").getKey("/BaseFont").unparse(),
              "/Helvetica");
    EXPECT_EQ(p.getKey("/MediaBox").unparse(), "[ 0 0 10 10 ]");
  }
  // Walking the flattened copy finds the same two pages, so a second pass leaves the page count
  // unchanged.
  EXPECT_EQ(walkPages(*again).pages.size(), 2u);
}

}  // namespace
}  // namespace pdf
