#include "pdf/extract/text_budget.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <utility>

#include "pdf/parse/page_view.h"
#include "pdf/parse/qpdf.h"
#include "pdf/parse/stream.h"

namespace pdf {

namespace {

// Drawing a form costs at least this much content, however small it is.
constexpr uint64_t kFormCost = 64;
// A stream with more events than this counts as over any share.
constexpr size_t kMaxEvents = 1u << 20;
// Forms drawn inside forms deeper than this are not followed (the text
// extractor gives up sooner).
constexpr int kMaxFormDepth = 100;

// One thing in a content stream that costs text work: a string of `strings`
// bytes, or the drawing of the XObject `name` (strings 0).
struct Event {
  size_t pos = 0;  // where its first token starts
  uint64_t strings = 0;
  std::string name;
};

// The content of a stream as far as the budget reads it.
struct Scanned {
  uint64_t size = 0;  // decoded bytes (may be cut at the decoding limit)
  bool over = false;  // longer than the decoding limit
  std::vector<Event> events;
};

bool isSpace(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool isDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
bool isRegular(unsigned char c) { return !isSpace(c) && !isDelimiter(c); }

// The strings and XObject drawings of `data`, in order. Stops adding
// string events once their bytes pass `stringLimit` (the page is over its
// share by then).
Scanned scanContent(std::string_view data, uint64_t stringLimit) {
  Scanned out;
  out.size = data.size();
  uint64_t strings = 0;
  std::string lastName;
  size_t lastNameAt = 0;
  bool afterName = false;
  const size_t n = data.size();
  size_t i = 0;
  auto addString = [&](size_t at, uint64_t bytes) {
    afterName = false;
    if (strings > stringLimit) return;
    strings += bytes;
    out.events.push_back({at, bytes, {}});
  };
  while (i < n) {
    if (out.events.size() > kMaxEvents) {
      out.over = true;
      break;
    }
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (isSpace(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
    } else if (c == '(') {
      size_t at = i++;
      int depth = 1;
      uint64_t bytes = 0;
      while (i < n && depth > 0) {
        char ch = data[i];
        if (ch == '\\') {
          i += 2;
          ++bytes;
          continue;
        }
        if (ch == '(') ++depth;
        if (ch == ')' && --depth == 0) {
          ++i;
          break;
        }
        ++bytes;
        ++i;
      }
      addString(at, bytes);
    } else if (c == '<' && i + 1 < n && data[i + 1] == '<') {
      i += 2;
      afterName = false;
    } else if (c == '<') {
      size_t at = i;
      size_t end = data.find('>', i);
      if (end == std::string_view::npos) end = n;
      addString(at, (end - at) / 2);
      i = end + 1;
    } else if (c == '/') {
      size_t at = i++;
      while (i < n && isRegular(static_cast<unsigned char>(data[i]))) ++i;
      lastName.assign(data.substr(at, i - at));
      lastNameAt = at;
      afterName = true;
    } else if (isRegular(c)) {
      size_t at = i;
      while (i < n && isRegular(static_cast<unsigned char>(data[i]))) ++i;
      std::string_view token = data.substr(at, i - at);
      if (token == "Do" && afterName) {
        out.events.push_back({lastNameAt, 0, lastName});
      } else if (token == "ID") {
        // Inline image data, up to "EI" between white space.
        size_t from = i + 1;
        for (;;) {
          size_t ei = data.find("EI", from);
          if (ei == std::string_view::npos) {
            i = n;
            break;
          }
          bool before = isSpace(static_cast<unsigned char>(data[ei - 1]));
          bool after = ei + 2 >= n || !isRegular(static_cast<unsigned char>(data[ei + 2]));
          if (before && after) {
            i = ei + 2;
            break;
          }
          from = ei + 2;
        }
      }
      afterName = false;
    } else {
      // ")", ">", "[", "]", "{", "}" on their own.
      ++i;
      afterName = false;
    }
  }
  return out;
}

// What decoding a content stream met.
struct DecodeFlags {
  bool over = false;     // more than the limit
  bool refused = false;  // not read at all
  bool expired = false;  // stopped by the deadline (kept once set)
  // Read without its predictor, which is beyond the decoders' bounds (kept
  // once set).
  bool withoutPredictor = false;
};

// Decoded content of `stream`, at most `limit` bytes; `over` when there was
// more. Data the library cannot decode counts as stored. A stream whose
// predictor is beyond the decoders' bounds is read without it, as the text
// extractor reads it; one behind more filters than they take is not read
// at all (`refused`): the text extractor is not handed it. Once `deadline`
// (when given) passes, decoding stops with what it has (`expired`).
std::string decodeContent(QPDFObjectHandle stream, uint64_t limit, const Deadline* deadline,
                          DecodeFlags& flags) {
  std::string data;
  const size_t cap = static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX - 1));
  flags.over = false;
  flags.refused = false;
  switch (decodeRefusal(stream)) {
    case DecodeRefusal::kTooManyFilters:
      flags.refused = true;
      return data;
    case DecodeRefusal::kPredictorTooWide:
      if (base::Result<QPDFObjectHandle> plain = withoutPredictor(stream)) stream = *plain;
      flags.withoutPredictor = true;
      break;
    case DecodeRefusal::kNone:
      break;
  }
  CappedSink sink(data, cap, deadline);
  auto r = pipeStream(stream, qpdf_dl_specialized, sink, nullptr);
  flags.expired = flags.expired || sink.expired();
  if (!r) {
    data.clear();
    CappedSink raw(data, cap, deadline);
    (void)pipeStream(stream, qpdf_dl_none, raw, nullptr);
    flags.over = raw.capped();
    flags.expired = flags.expired || raw.expired();
    return data;
  }
  flags.over = sink.capped();
  return data;
}

struct Budget {
  uint64_t content = 0;
  uint64_t strings = 0;
};

// The streams of a font that the text extractor decodes as it reads the
// text: its character maps, its font program and those of its descendant
// fonts.
class FontStreams {
 public:
  // Notes the refused streams of the fonts of `resources`; true when one
  // of them has one.
  bool check(QPDFObjectHandle resources) {
    if (!resources.isDictionary()) return false;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) return false;
    bool found = false;
    for (auto& [name, font] : fonts.getDictAsMap()) found = checkFont(font, 0) || found;
    return found;
  }
  const std::vector<std::pair<int, int>>& refused() const { return refused_; }

 private:
  bool checkFont(QPDFObjectHandle font, int depth) {
    if (!font.isDictionary() || depth > 1) return false;
    if (font.isIndirect()) {
      auto [it, fresh] = fonts_.try_emplace(font.getObjGen(), false);
      if (!fresh) return it->second;
      return it->second = checkFontKeys(font, depth);
    }
    return checkFontKeys(font, depth);
  }
  bool checkFontKeys(QPDFObjectHandle font, int depth) {
    bool found = checkStream(font.getKey("/ToUnicode")) || checkStream(font.getKey("/Encoding"));
    QPDFObjectHandle fd = font.getKey("/FontDescriptor");
    if (fd.isDictionary()) {
      for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"})
        found = checkStream(fd.getKey(key)) || found;
    }
    found = checkStream(font.getKey("/CIDToGIDMap")) || found;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray()) {
      const int n = std::min(descendants.getArrayNItems(), 1);
      for (int i = 0; i < n; ++i)
        found = checkFont(descendants.getArrayItem(i), depth + 1) || found;
    }
    return found;
  }
  bool checkStream(QPDFObjectHandle s) {
    if (!s.isStream()) return false;
    if (decodeRefusal(s) != DecodeRefusal::kTooManyFilters) return false;
    QPDFObjGen og = s.getObjGen();
    if (seen_.insert(og).second) refused_.emplace_back(og.getObj(), og.getGen());
    return true;
  }

  std::map<QPDFObjGen, bool> fonts_;  // by font: whether it has a refused stream
  std::set<QPDFObjGen> seen_;
  std::vector<std::pair<int, int>> refused_;
};

class Measure {
 public:
  Measure(const TextLimits& limits, const Deadline* deadline, FontStreams& fonts)
      : limits_(limits), deadline_(deadline), fonts_(fonts) {}

  // Some form drawn since the last call has a font with a refused stream.
  bool takeFontRefusal() { return std::exchange(fontRefused_, false); }

  // A form's decoding was stopped by the deadline.
  bool expired() const { return expired_; }

  // Runs the drawing of form `form` against `left`; false when it does not
  // fit (left is then spent).
  bool runForm(QPDFObjectHandle form, std::vector<QPDFObjectHandle>& chain, Budget& left,
               int depth) {
    if (depth > kMaxFormDepth) return true;
    const Scanned& s = scanned(form);
    if (s.over || left.content < s.size + kFormCost) return false;
    left.content -= s.size + kFormCost;
    QPDFObjectHandle res = form.getDict().getKey("/Resources");
    if (fonts_.check(res)) fontRefused_ = true;
    bool pushed = res.isDictionary();
    if (pushed) chain.push_back(res);
    bool fits = true;
    for (const Event& e : s.events) {
      if (e.name.empty()) {
        if (e.strings > left.strings) {
          fits = false;
          break;
        }
        left.strings -= e.strings;
      } else if (QPDFObjectHandle f = lookupForm(chain, e.name); !f.isNull()) {
        if (!runForm(f, chain, left, depth + 1)) {
          fits = false;
          break;
        }
      }
    }
    if (pushed) chain.pop_back();
    return fits;
  }

  // The offset at which a page's content must be cut to fit `left`, or npos.
  size_t runPage(const Scanned& s, std::vector<QPDFObjectHandle>& chain, Budget& left) {
    size_t last = 0;
    for (const Event& e : s.events) {
      if (e.pos - last > left.content) return last + static_cast<size_t>(left.content);
      left.content -= e.pos - last;
      last = e.pos;
      if (e.name.empty()) {
        if (e.strings > left.strings) return e.pos;
        left.strings -= e.strings;
      } else if (QPDFObjectHandle f = lookupForm(chain, e.name); !f.isNull()) {
        if (!runForm(f, chain, left, 1)) return e.pos;
      }
    }
    if (s.size - last > left.content) return last + static_cast<size_t>(left.content);
    if (s.over) return last;
    left.content -= s.size - last;
    return std::string::npos;
  }

 private:
  static QPDFObjectHandle lookupForm(std::vector<QPDFObjectHandle>& chain,
                                     const std::string& name) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      QPDFObjectHandle xobjects = it->getKey("/XObject");
      if (!xobjects.isDictionary()) continue;
      QPDFObjectHandle x = xobjects.getKey(name);
      if (x.isNull()) continue;
      if (x.isStream() && nameText(x.getDict().getKey("/Subtype")) == "Form") return x;
      return QPDFObjectHandle::newNull();
    }
    return QPDFObjectHandle::newNull();
  }

  const Scanned& scanned(QPDFObjectHandle form) {
    QPDFObjGen og = form.getObjGen();
    auto it = cache_.find(og);
    if (it != cache_.end()) return it->second;
    DecodeFlags flags;
    std::string data = decodeContent(form, limits_.pageContent, deadline_, flags);
    expired_ = expired_ || flags.expired;
    Scanned s = scanContent(data, limits_.pageStrings);
    // A form that cannot be read fits no share: the page is cut before it.
    s.over = s.over || flags.over || flags.refused;
    return cache_.emplace(og, std::move(s)).first->second;
  }

  const TextLimits& limits_;
  const Deadline* deadline_;
  FontStreams& fonts_;
  bool fontRefused_ = false;
  bool expired_ = false;
  std::map<QPDFObjGen, Scanned> cache_;
};

}  // namespace

std::optional<TextBudget> measureTextBudget(std::string_view doc, const TextLimits& limits,
                                            const Deadline* deadline, OpenedDocument* opened) {
  try {
    StageDocument d(doc, opened);
    const PageView& view = d->pages(deadline);
    const std::vector<ViewPage>& pages = view.pages;
    FontStreams fonts;
    Measure m(limits, deadline, fonts);
    TextBudget out;
    out.pages = pages.size();
    // A walk the deadline cut short gives no page to read.
    if (!view.complete) out.measured = 0;
    Budget docLeft{limits.docContent, limits.docStrings};
    for (size_t i = 0; i < pages.size(); ++i) {
      if (deadline && deadline->expired()) {
        out.measured = i;
        break;
      }
      Budget left{std::min(limits.pageContent, docLeft.content),
                  std::min(limits.pageStrings, docLeft.strings)};
      const Budget start = left;
      // The page's content streams read as one.
      // Decoding stops one byte past the page's share: that is enough to
      // know that the page is cut there.
      // A stream that cannot be read ends the page's content where it
      // begins.
      std::string content;
      DecodeFlags flags;
      QPDFObjectHandle page = pages[i].page;
      for (QPDFObjectHandle& stream : QPDFPageObjectHelper(page).getPageContents()) {
        if (!content.empty()) content += '\n';
        if (content.size() > left.content) break;
        content += decodeContent(stream, left.content + 1 - content.size(), deadline, flags);
        if (flags.refused) break;
      }
      const bool refused = flags.refused;
      Scanned s = scanContent(content, left.strings);
      std::vector<QPDFObjectHandle> chain;
      QPDFObjectHandle res = pages[i].attributes.resources;
      if (res.isDictionary()) chain.push_back(res);
      bool fontRefused = fonts.check(res);
      size_t cut = m.runPage(s, chain, left);
      if (refused && cut == std::string::npos) cut = content.size();
      // The text extractor would apply such a predictor itself (a row of
      // megabytes read as content): it is handed the content as measured.
      if (flags.withoutPredictor && cut == std::string::npos) cut = content.size();
      bool annotsFit = true;
      if (cut == std::string::npos) {
        // Annotation appearances are drawn after the content.
        Budget before = left;
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
          for (QPDFObjectHandle& a : annots.getArrayAsVector()) {
            if (!a.isDictionary()) continue;
            QPDFObjectHandle n = a.getKey("/AP").isDictionary() ? a.getKey("/AP").getKey("/N")
                                                                : QPDFObjectHandle::newNull();
            std::vector<QPDFObjectHandle> forms;
            if (n.isStream()) {
              forms.push_back(n);
            } else if (n.isDictionary()) {
              for (auto& [k, v] : n.getDictAsMap())
                if (v.isStream()) forms.push_back(v);
            }
            for (QPDFObjectHandle& f : forms) {
              std::vector<QPDFObjectHandle> own;
              if (!m.runForm(f, own, left, 1)) annotsFit = false;
              if (!annotsFit) break;
            }
            if (!annotsFit) break;
          }
        }
        if (!annotsFit) left = before;
      }
      // A page whose measuring the deadline cut short is not read.
      if (flags.expired || m.expired()) {
        out.measured = i;
        break;
      }
      if (cut != std::string::npos || !annotsFit) {
        if (cut != std::string::npos) content.resize(std::min(cut, content.size()));
        out.cuts.push_back({i, std::move(content)});
      }
      if (m.takeFontRefusal() || fontRefused) out.fontPages.push_back(i);
      docLeft.content -= start.content - left.content;
      docLeft.strings -= start.strings - left.strings;
    }
    out.refusedFontStreams = fonts.refused();
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> applyTextBudget(std::string_view doc, const TextBudget& budget,
                                           OpenedDocument* opened) {
  StageDocument d(doc, opened);
  std::optional<std::string> out;
  std::optional<PagesSnapshot> before;
  try {
    QPDF& q = d->qpdf();
    const PageView& view = d->pages(nullptr);
    before.emplace(q, view);
    for (const TextBudget::Cut& c : budget.cuts) {
      if (c.page >= view.pages.size()) continue;
      QPDFObjectHandle page = view.pages[c.page].page;
      page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, c.content));
      page.removeKey("/Annots");
    }
    for (const auto& [obj, gen] : budget.refusedFontStreams) {
      QPDFObjectHandle s = q.getObjectByID(obj, gen);
      if (s.isStream())
        s.replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    // The copy's tree lists the pages of the view and nothing else.
    flattenPageTree(q, view);
    // Streams are copied as stored: nothing is decoded again.
    out = writeAsStored(q);
  } catch (const std::exception&) {
    out.reset();
  }
  // The changes were the copy's: whoever reads the document next reads it
  // as it is stored (opened afresh when it cannot be put back).
  // Emptied font streams are not put back: such a document is opened
  // afresh.
  try {
    if (!budget.refusedFontStreams.empty()) {
      d->discard();
    } else if (before) {
      before->restore();
    }
  } catch (const std::exception&) {
    d->discard();
  }
  return out;
}

}  // namespace pdf
