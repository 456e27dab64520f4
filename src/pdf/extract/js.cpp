#include "pdf/extract/js.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/strings.h"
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

// Collects scripts: each text once, at most 64. A text is compared only with
// the taken texts of its length, so a run of repeats of one script costs a
// comparison each, and the texts of other lengths none.
class ScriptList {
 public:
  static std::string_view cut(std::string_view code) { return code.substr(0, kScriptByteCap); }
  bool taken(std::string_view code) const {
    code = cut(code);
    auto [from, to] = byLength_.equal_range(code.size());
    for (auto it = from; it != to; ++it) {
      if (entries_[it->second].Code == code) return true;
    }
    return false;
  }
  // Appends a script that is not taken yet; returns its index.
  size_t append(std::string_view code, std::string location) {
    code = cut(code);
    byLength_.emplace(code.size(), entries_.size());
    entries_.push_back({std::move(location), std::string(code)});
    return entries_.size() - 1;
  }
  bool full() const { return entries_.size() >= kMaxScripts; }
  EmbeddedJSEntry& at(size_t i) { return entries_[i]; }
  std::vector<EmbeddedJSEntry> take() { return std::move(entries_); }

 private:
  std::vector<EmbeddedJSEntry> entries_;
  std::unordered_multimap<size_t, size_t> byLength_;
};

// The key of the indirect reference at the start of `v` ("12 0" for
// "12 0 R"); none when `v` does not start with one.
std::optional<std::string> referenceKey(std::string_view v) {
  std::string_view g[3];
  if (!reIndirectRef.first(v, g)) return std::nullopt;
  std::string key(g[1]);
  key += ' ';
  key.append(g[2]);
  return key;
}

// The hexadecimal strings of one stream's data, read as readPDFHexString
// reads them, for starts that only move forward. Every start before one
// ">" reads up to that ">", so the pairs of that stretch are decoded once
// for each of the two pair alignments and each string is a suffix of them.
class HexStrings {
 public:
  explicit HexStrings(std::string_view data) : d_(data) {}

  // The string whose "<" is at `open`. `repeat` is set when it is the very
  // text that the last read with the same alignment gave.
  std::string_view read(size_t open, bool& repeat) {
    repeat = false;
    const size_t from = open + 1;
    if (!(gtFrom_ <= from && (gt_ == std::string_view::npos || gt_ >= from))) {
      gtFrom_ = from;
      gt_ = d_.find('>', from);
    }
    if (gt_ == std::string_view::npos) return {};
    Stretch& s = stretch_[from & 1];
    if (!s.valid || s.gt != gt_) {
      s = Stretch{};
      s.valid = true;
      s.gt = gt_;
      for (size_t i = from; i + 1 < gt_; i += 2) {
        int hi = base::hexDigitValue(d_[i]);
        int lo = base::hexDigitValue(d_[i + 1]);
        if (hi < 0 || lo < 0) continue;
        s.bytes.push_back(static_cast<char>(hi << 4 | lo));
        s.at.push_back(i);
      }
    }
    const size_t first =
        static_cast<size_t>(std::lower_bound(s.at.begin(), s.at.end(), from) - s.at.begin());
    repeat = first == s.last;
    s.last = first;
    return std::string_view(s.bytes).substr(first);
  }

 private:
  struct Stretch {
    bool valid = false;
    size_t gt = 0;
    std::string bytes;       // the pairs of the stretch, decoded
    std::vector<size_t> at;  // where each decoded pair starts
    size_t last = SIZE_MAX;  // the first pair of the last string read
  };
  std::string_view d_;
  size_t gtFrom_ = SIZE_MAX;  // where the search for gt_ started
  size_t gt_ = 0;
  Stretch stretch_[2];
};

// What the value after one "/JS" designates, read once: a reference is
// resolved the first time its object is named and passed over afterwards
// (it designates the same script again), and `used` says how far a literal
// string reached.
struct ValueReader {
  const RawObjectTable& table;
  std::unordered_set<std::string> resolved;

  // `v` starts at the value's first byte.
  std::string reference(std::string_view v) {
    std::optional<std::string> key = referenceKey(v);
    if (!key || !resolved.insert(*key).second) return {};
    const RawObject* o = table.find(*key);
    return o ? extractStreamOrString(o->body) : std::string();
  }
};

size_t skipSpaces(std::string_view s, size_t i) {
  while (i < s.size() && isPDFSpace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// The locations of the JavaScript actions in `keys`, decided as
// classifyJSLocation decides them, in one walk over the object bodies that
// can decide (those holding "/OpenAction" or "/AA"): every reference text
// "N G R" in them is looked up among the keys, the number part with each of
// the lengths that the keys' numbers have, since "12 0 R" is also part of
// "112 0 R".
std::unordered_map<std::string, std::string> classifyJSLocations(
    const std::vector<std::string>& keys, const RawObjectTable& table) {
  std::unordered_map<std::string, std::string> out;
  std::unordered_set<std::string> open(keys.begin(), keys.end());
  std::set<size_t> lengths;
  for (const std::string& k : keys) lengths.insert(k.find(' '));
  const size_t longest = lengths.empty() ? 0 : *lengths.rbegin();
  std::string probe;
  for (const RawObject& o : table.objects) {
    if (open.empty()) break;
    const std::string_view b = o.body;
    std::string decision;
    if (contains(b, "/OpenAction")) {
      decision = "open_action";
    } else if (contains(b, "/AA")) {
      decision = contains(b, "/FT") ? "field_aa" : "doc_aa";
    } else {
      continue;
    }
    for (size_t r = b.find(" R"); r != std::string_view::npos && !open.empty();
         r = b.find(" R", r + 1)) {
      size_t genStart = r;
      while (genStart > 0 && isDigit(b[genStart - 1])) --genStart;
      if (genStart == r || genStart < 2 || b[genStart - 1] != ' ') continue;
      const size_t numEnd = genStart - 1;
      size_t numStart = numEnd;
      while (numStart > 0 && numEnd - numStart < longest && isDigit(b[numStart - 1])) --numStart;
      for (size_t len : lengths) {
        if (len > numEnd - numStart) break;
        probe.assign(b.substr(numEnd - len, len));
        probe += ' ';
        probe.append(b.substr(genStart, r - genStart));
        if (open.erase(probe)) out.emplace(probe, decision);
      }
    }
  }
  for (const std::string& k : open) out.emplace(k, "names_tree");
  return out;
}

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
  size_t i = skipSpaces(after, 0);
  if (i >= after.size()) return {};
  std::string_view v = after.substr(i);
  if (v[0] == '(') return readPDFLiteralString(v);
  if (v[0] == '<') return readPDFHexString(v);
  ValueReader values{table, {}};
  return values.reference(v);
}

std::string classifyJSLocation(std::string_view, std::string_view key,
                               const RawObjectTable& table) {
  std::string k(key);
  return classifyJSLocations({k}, table)[k];
}

Extracted<std::vector<EmbeddedJSEntry>> runJSExtraction(std::string_view doc,
                                                        const Deadline& deadline, ScanText* scan) {
  Extracted<std::vector<EmbeddedJSEntry>> out;
  if (!contains(doc, "/JS") && !contains(doc, "/JavaScript") && !contains(doc, "stream"))
    return out;
  RawObjectTable table = rawObjectTable(doc);
  ScriptList scripts;
  ValueReader values{table, {}};

  // Object pass, in ascending object number. A script already taken is
  // passed over before anything else is done with it; the locations of the
  // actions taken are decided together at the end of the pass.
  std::vector<std::pair<size_t, std::string>> actions;  // entry, object key
  bool stopped = false;
  for (const RawObject& o : table.objects) {
    if (deadline.expired()) {
      stopped = true;
      break;
    }
    size_t js = o.body.find("/JS");
    if (js == std::string_view::npos) continue;
    std::string_view after = o.body.substr(js + 3);
    size_t i = skipSpaces(after, 0);
    if (i >= after.size()) continue;
    std::string_view v = after.substr(i);
    std::string code = v[0] == '('   ? readPDFLiteralString(v)
                       : v[0] == '<' ? readPDFHexString(v)
                                     : values.reference(v);
    if (code.empty() || scripts.taken(code)) continue;
    if (reJSActionMarker.found(o.body)) {
      actions.emplace_back(scripts.append(code, ""), o.key);
    } else {
      scripts.append(code, "object");
    }
    if (scripts.full()) break;
  }
  if (!actions.empty()) {
    std::vector<std::string> keys;
    for (const auto& a : actions) keys.push_back(a.second);
    std::unordered_map<std::string, std::string> where = classifyJSLocations(keys, table);
    for (const auto& [entry, key] : actions) scripts.at(entry).Location = where[key];
  }
  if (stopped || scripts.full()) {
    out.value = scripts.take();
    return out;
  }

  // Stream pass: scripts inside compressed object streams. The streams that
  // the shared scan text has inflated already are read from there. Each
  // "/JS" is read where it stands, except one inside a literal string read
  // for an earlier "/JS": that string's text holds it already.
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
    const bool openAction = contains(d, "/OpenAction");
    HexStrings hex(d);
    size_t next = 0;  // where the next "/JS" is looked for
    for (size_t at = d.find("/JS"); at != std::string_view::npos; at = d.find("/JS", next)) {
      if (deadline.expired()) return false;
      next = at + 1;
      const size_t i = skipSpaces(d, at + 3);
      if (i >= d.size()) continue;
      std::string owned;
      std::string_view code;
      if (d[i] == '(') {
        size_t used = 0;
        owned = readPDFLiteralString(d.substr(i), &used);
        next = std::max(next, i + used);
        code = owned;
      } else if (d[i] == '<') {
        bool repeat = false;
        code = hex.read(i, repeat);
        if (repeat) continue;
      } else {
        owned = values.reference(d.substr(i));
        code = owned;
      }
      if (code.empty() || scripts.taken(code)) continue;
      size_t from = at > kMarkerWindow ? at - kMarkerWindow : 0;
      bool marked = reJSActionMarker.found(d.substr(from, at - from)) ||
                    reJSActionMarker.found(d.substr(at, kMarkerWindow));
      scripts.append(code, !marked ? "object" : openAction ? "open_action" : "names_tree");
      if (scripts.full()) return false;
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
