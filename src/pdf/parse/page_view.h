// One view of a document's pages, which every stage that reads pages uses:
// the distinct page objects reached from the catalog's page tree, each once,
// in document order. The tree is walked with a set of the nodes already
// seen, so a page listed many times, a node that is its own ancestor or a
// stated /Count that lies changes nothing: the number of pages is the
// number walked. The attributes a page inherits (resources, boxes,
// rotation) are resolved once per node of the tree, not once per page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

#include "pdf/parse/deadline.h"

namespace pdf {

// What a page has of its own or inherits from the nodes above it; null
// handles for what neither it nor any node above it gives.
struct PageAttributes {
  QPDFObjectHandle resources = QPDFObjectHandle::newNull();
  QPDFObjectHandle mediaBox = QPDFObjectHandle::newNull();
  QPDFObjectHandle cropBox = QPDFObjectHandle::newNull();
  QPDFObjectHandle rotate = QPDFObjectHandle::newNull();
  // Pages with the same key read the same resource dictionary: an
  // indirect dictionary's key is its object's, a direct one's that of the
  // node or page that holds it.
  uint64_t resourcesKey = 0;
};

struct ViewPage {
  QPDFObjectHandle page;
  PageAttributes attributes;
};

struct PageView {
  std::vector<ViewPage> pages;
  // False when the deadline passed during the walk: the pages are those
  // walked until then.
  bool complete = true;
};

// Walks the page tree of `q`. Stops, with the pages found so far, once
// `deadline` (when given) has passed. Throws the library's exceptions.
PageView walkPages(QPDF& q, const Deadline* deadline = nullptr);

// Gives `q` a page tree of one node whose kids are the pages of `view`, in
// its order, each with its inherited attributes written into it, so that a
// copy written from `q` shows every reader the same pages. Throws the
// library's exceptions.
void flattenPageTree(QPDF& q, const PageView& view);

// The entries of the pages of a view that flattenPageTree and a cut of a
// page's content change (/Type, the inherited attributes, /Parent,
// /Contents, /Annots), and the catalog's page tree, as they are when it is
// made; restore() puts them back, so that a copy written with another tree
// leaves the document as it was for those who read it after.
class PagesSnapshot {
 public:
  PagesSnapshot(QPDF& q, const PageView& view);
  // Throws the library's exceptions.
  void restore();

 private:
  struct Entry {
    QPDFObjectHandle holder;
    const char* key;
    QPDFObjectHandle value;  // null: the key was absent
  };
  std::vector<Entry> entries_;
};

}  // namespace pdf
