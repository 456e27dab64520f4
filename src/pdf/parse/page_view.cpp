#include "pdf/parse/page_view.h"

#include <functional>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace pdf {

namespace {

// The deadline is read once per this many tree entries: an entry costs a
// dictionary lookup, the clock far more.
constexpr size_t kEntriesPerDeadlineCheck = 256;

class Walker {
 public:
  // The attributes of `holder` (a node or a page): its own where it has
  // them, else those of `parent`.
  PageAttributes inherit(const PageAttributes& parent, QPDFObjectHandle holder) {
    PageAttributes a = parent;
    QPDFObjectHandle res = holder.getKey("/Resources");
    if (res.isDictionary()) {
      a.resources = res;
      a.resourcesKey = keyOf(res);
    }
    for (auto [key, field] : {std::pair{"/MediaBox", &PageAttributes::mediaBox},
                              std::pair{"/CropBox", &PageAttributes::cropBox},
                              std::pair{"/Rotate", &PageAttributes::rotate}}) {
      QPDFObjectHandle v = holder.getKey(key);
      if (!v.isNull()) a.*field = v;
    }
    return a;
  }

  // True the first time an indirect object is seen; always true for a
  // direct one (a direct object sits in one place of the tree). Reads the
  // reference only, so a kid seen before is never resolved again; a kid
  // repeated in a row costs one comparison.
  bool firstVisit(const QPDFObjectHandle& h) {
    const QPDFObjGen og = h.getObjGen();
    if (og.getObj() == 0) return true;
    if (og == last_) return false;
    last_ = og;
    return seen_.insert(og).second;
  }

 private:
  uint64_t keyOf(QPDFObjectHandle res) {
    if (!res.isIndirect()) return nextKey_++;
    auto [it, fresh] = keys_.try_emplace(res.getObjGen(), nextKey_);
    if (fresh) ++nextKey_;
    return it->second;
  }

  struct Hash {
    size_t operator()(const QPDFObjGen& og) const {
      return std::hash<uint64_t>()(static_cast<uint64_t>(og.getObj()) << 32 |
                                   static_cast<uint32_t>(og.getGen()));
    }
  };
  std::unordered_set<QPDFObjGen, Hash> seen_;
  QPDFObjGen last_;  // the object last tested
  std::map<QPDFObjGen, uint64_t> keys_;
  uint64_t nextKey_ = 1;
};

bool isPage(QPDFObjectHandle h) { return h.getKey("/Type").isNameAndEquals("/Page"); }

}  // namespace

PageView walkPages(QPDF& q, const Deadline* deadline) {
  PageView view;
  QPDFObjectHandle root = q.getRoot().getKey("/Pages");
  if (!root.isDictionary()) return view;
  Walker w;
  w.firstVisit(root);
  QPDFObjectHandle rootKids = root.getKey("/Kids");
  if (!rootKids.isArray() || isPage(root)) {
    // A catalog that names a page where its tree belongs.
    if (isPage(root)) view.pages.push_back({root, w.inherit({}, root)});
    return view;
  }
  // The attributes of each node, resolved once; its kids read them.
  std::vector<PageAttributes> nodeAttrs{w.inherit({}, root)};
  struct Frame {
    QPDFObjectHandle kids;
    int next = 0;
    int count = 0;
    size_t attrs = 0;
  };
  std::vector<Frame> stack{{rootKids, 0, rootKids.getArrayNItems(), 0}};
  size_t entries = 0;
  while (!stack.empty()) {
    if (deadline && entries++ % kEntriesPerDeadlineCheck == 0 && deadline->expired()) {
      view.complete = false;
      break;
    }
    Frame& f = stack.back();
    if (f.next >= f.count) {
      stack.pop_back();
      continue;
    }
    QPDFObjectHandle kid = f.kids.getArrayItem(f.next++);
    const size_t parent = f.attrs;
    if (!w.firstVisit(kid) || !kid.isDictionary()) continue;
    QPDFObjectHandle kids = kid.getKey("/Kids");
    if (kids.isArray() && !isPage(kid)) {
      nodeAttrs.push_back(w.inherit(nodeAttrs[parent], kid));
      stack.push_back({kids, 0, kids.getArrayNItems(), nodeAttrs.size() - 1});
    } else if (!kid.getKey("/Type").isNameAndEquals("/Pages")) {
      view.pages.push_back({kid, w.inherit(nodeAttrs[parent], kid)});
    }
  }
  return view;
}

void flattenPageTree(QPDF& q, const PageView& view) {
  QPDFObjectHandle node = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  // A direct object belongs to one place: what a page inherits from a
  // direct entry of a node is copied, a resource dictionary once for all
  // the pages that read it (as a new indirect object), the small rest per
  // page.
  std::map<uint64_t, QPDFObjectHandle> resources;
  for (const ViewPage& vp : view.pages) {
    QPDFObjectHandle page = vp.page;
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    PageAttributes a = vp.attributes;
    for (auto [key, value] :
         {std::pair{"/Resources", a.resources}, std::pair{"/MediaBox", a.mediaBox},
          std::pair{"/CropBox", a.cropBox}, std::pair{"/Rotate", a.rotate}}) {
      if (value.isNull() || page.hasKey(key)) continue;
      if (!value.isIndirect()) {
        if (std::string_view(key) == "/Resources") {
          auto [it, fresh] = resources.try_emplace(a.resourcesKey);
          if (fresh) it->second = q.makeIndirectObject(value.shallowCopy());
          value = it->second;
        } else {
          value = value.shallowCopy();
        }
      }
      page.replaceKey(key, value);
    }
    page.replaceKey("/Parent", node);
    kids.appendItem(page);
  }
  node.replaceKey("/Kids", kids);
  node.replaceKey("/Count",
                  QPDFObjectHandle::newInteger(static_cast<long long>(view.pages.size())));
  q.getRoot().replaceKey("/Pages", node);
}

PagesSnapshot::PagesSnapshot(QPDF& q, const PageView& view) {
  auto keep = [&](QPDFObjectHandle holder, const char* key) {
    entries_.push_back(
        {holder, key, holder.hasKey(key) ? holder.getKey(key) : QPDFObjectHandle::newNull()});
  };
  keep(q.getRoot(), "/Pages");
  for (const ViewPage& vp : view.pages) {
    for (const char* key : {"/Type", "/Resources", "/MediaBox", "/CropBox", "/Rotate", "/Parent",
                            "/Contents", "/Annots"}) {
      keep(vp.page, key);
    }
  }
}

void PagesSnapshot::restore() {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->value.isNull()) {
      it->holder.removeKey(it->key);
    } else {
      it->holder.replaceKey(it->key, it->value);
    }
  }
  entries_.clear();
}

}  // namespace pdf
