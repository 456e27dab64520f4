#include "pdf/extract/js.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "pdf/parse/raw_pattern.h"
#include "pdf/parse/raw_streams.h"
#include "pdf/parse/rawscan.h"

namespace pdf {

namespace {

const RawPattern reJSActionMarker(R"(/S\s*/JavaScript)");
const RawPattern reIndirectRef(R"(^(\d+)\s+(\d+)\s+R)");

constexpr size_t kMarkerWindow = 64;
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSpaces = " \t\n\f\r";  // \s of the pattern

bool contains(std::string_view s, std::string_view sub) {
  return s.find(sub) != std::string_view::npos;
}

// Object numbers as written compare by value: leading zeros dropped, then
// shorter is smaller.
std::string_view significant(std::string_view digits) {
  size_t i = digits.find_first_not_of('0');
  return i == std::string_view::npos ? std::string_view() : digits.substr(i);
}

bool numberLess(std::string_view a, std::string_view b) {
  a = significant(a);
  b = significant(b);
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Collects scripts: each text once, at most 64.
class ScriptList {
 public:
  // False once the list is full.
  bool add(std::string code, std::string location) {
    if (code.empty()) return true;
    if (code.size() > kScriptByteCap) code.resize(kScriptByteCap);
    if (!taken_.insert(code).second) return true;
    entries_.push_back({std::move(location), std::move(code)});
    return entries_.size() < kMaxScripts;
  }
  bool full() const { return entries_.size() >= kMaxScripts; }
  std::vector<EmbeddedJSEntry> take() { return std::move(entries_); }

 private:
  std::set<std::string> taken_;
  std::vector<EmbeddedJSEntry> entries_;
};

}  // namespace

const RawObject* RawObjectTable::find(const std::string& key) const {
  auto it = byKey.find(key);
  return it == byKey.end() ? nullptr : &objects[it->second];
}

RawObjectTable rawObjectTable(std::string_view doc) {
  std::vector<RawObject> objs;
  std::unordered_map<std::string, size_t> first;
  forEachRawObject(doc, [&](std::string_view m) {
    // The match is the number, white space, the generation, white space,
    // "obj", the body and the first "endobj" after it.
    size_t numEnd = m.find_first_not_of(kDigits);
    size_t genStart = m.find_first_not_of(kSpaces, numEnd);
    size_t genEnd = m.find_first_not_of(kDigits, genStart);
    size_t bodyStart = m.find_first_not_of(kSpaces, genEnd) + 3;
    RawObject o;
    o.number = m.substr(0, numEnd);
    o.key.assign(o.number);
    o.key += ' ';
    o.key.append(m.substr(genStart, genEnd - genStart));
    o.body = m.substr(bodyStart, m.size() - 6 - bodyStart);
    o.offset = static_cast<size_t>(m.data() - doc.data());
    auto [it, fresh] = first.emplace(o.key, objs.size());
    if (fresh) {
      objs.push_back(std::move(o));
    } else {
      objs[it->second] = std::move(o);
    }
    return true;
  });
  std::stable_sort(objs.begin(), objs.end(), [](const RawObject& a, const RawObject& b) {
    if (numberLess(a.number, b.number)) return true;
    if (numberLess(b.number, a.number)) return false;
    return a.offset < b.offset;
  });
  RawObjectTable t;
  for (size_t i = 0; i < objs.size(); ++i) t.byKey.emplace(objs[i].key, i);
  t.objects = std::move(objs);
  return t;
}

std::string resolveJSValue(std::string_view after, const RawObjectTable& table) {
  size_t i = 0;
  while (i < after.size() && isPDFSpace(static_cast<unsigned char>(after[i]))) ++i;
  if (i >= after.size()) return {};
  std::string_view v = after.substr(i);
  if (v[0] == '(') return readPDFLiteralString(v);
  if (v[0] == '<') return readPDFHexString(v);
  std::string_view g[3];
  if (!reIndirectRef.first(v, g)) return {};
  std::string key(g[1]);
  key += ' ';
  key.append(g[2]);
  const RawObject* o = table.find(key);
  return o ? extractStreamOrString(o->body) : std::string();
}

std::string classifyJSLocation(std::string_view, std::string_view key,
                               const RawObjectTable& table) {
  std::string ref(key);
  ref += " R";
  for (const RawObject& o : table.objects) {
    if (!contains(o.body, ref)) continue;
    if (contains(o.body, "/OpenAction")) return "open_action";
    if (contains(o.body, "/AA")) return contains(o.body, "/FT") ? "field_aa" : "doc_aa";
  }
  return "names_tree";
}

Extracted<std::vector<EmbeddedJSEntry>> runJSExtraction(std::string_view doc,
                                                        const Deadline& deadline, ScanText* scan) {
  Extracted<std::vector<EmbeddedJSEntry>> out;
  if (!contains(doc, "/JS") && !contains(doc, "/JavaScript") && !contains(doc, "stream"))
    return out;
  RawObjectTable table = rawObjectTable(doc);
  ScriptList scripts;

  // Object pass, in ascending object number.
  for (const RawObject& o : table.objects) {
    if (deadline.expired()) break;
    size_t js = o.body.find("/JS");
    if (js == std::string_view::npos) continue;
    std::string code = resolveJSValue(o.body.substr(js + 3), table);
    if (code.empty()) continue;
    std::string location =
        reJSActionMarker.found(o.body) ? classifyJSLocation(o.body, o.key, table) : "object";
    if (!scripts.add(std::move(code), std::move(location))) {
      out.value = scripts.take();
      return out;
    }
  }

  // Stream pass: scripts inside compressed object streams. The streams that
  // the shared scan text has inflated already are read from there.
  size_t index = 0;
  std::string own;
  if (scan) scan->get(doc, deadline);
  forEachRawStream(doc, [&](std::string_view raw) {
    if (scripts.full() || deadline.expired()) return false;
    std::optional<std::string_view> shared = scan ? scan->streamData(index) : std::nullopt;
    ++index;
    std::string_view d;
    if (shared) {
      d = shared->substr(0, kFlateDecodeCap);
    } else {
      own.clear();
      inflateAppend(raw, kFlateDecodeCap, own);
      d = own;
    }
    if (d.empty() || !contains(d, "/JS")) return true;
    bool openAction = contains(d, "/OpenAction");
    for (size_t at = d.find("/JS"); at != std::string_view::npos; at = d.find("/JS", at + 1)) {
      std::string code = resolveJSValue(d.substr(at + 3), table);
      if (code.empty()) continue;
      size_t from = at > kMarkerWindow ? at - kMarkerWindow : 0;
      bool marked = reJSActionMarker.found(d.substr(from, at - from)) ||
                    reJSActionMarker.found(d.substr(at, kMarkerWindow));
      std::string location = !marked ? "object" : openAction ? "open_action" : "names_tree";
      if (!scripts.add(std::move(code), std::move(location))) return false;
    }
    return true;
  });
  out.value = scripts.take();
  return out;
}

void extractJS(ExtractContext& x) {
  storeExtracted(runJSExtraction(x.doc, x.deadline, x.scanText), x.rec.EmbeddedJS, x.rec.JSErr);
}

}  // namespace pdf
