#include "records/page_signal_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/intmath.h"
#include "base/json/read.h"
#include "base/strconv.h"
#include "base/strings.h"
#include "records/page_signal_numbers.h"
#include "records/page_signal_table.h"

namespace records {
namespace {

using base::json::Value;
using namespace page_signal_keys;

// ---- Readers ----

// The values of one field's keys, in key order (nullptr: member absent).
struct KeyValues {
  const Value* const* values;
  size_t count;
  const Value* const* begin() const { return values; }
  const Value* const* end() const { return values + count; }
};

// The flag rule for one value; false when the value is not usable.
bool flagFrom(const Value& v, bool& out) {
  switch (v.kind()) {
    case Value::Kind::Bool:
      out = v.boolValue();
      return true;
    case Value::Kind::Number:
      out = jsonNumber(v) != 0;
      return true;
    case Value::Kind::String:
      out = base::equalFold(v.text(), "true");
      return true;
    default:
      return false;
  }
}

// The count rule for one value; false when the value is not usable.
bool countFrom(const Value& v, int64_t& out) {
  if (v.isNumber()) {
    out = truncateToInt64(jsonNumber(v));
    return true;
  }
  if (v.isString()) {
    if (auto n = base::parseInt(base::trimSpace(v.text()))) {
      out = *n;
      return true;
    }
  }
  return false;
}

// `s` with the ASCII letters in [lo, hi] moved by `shift`, in the record's
// storage.
template <char lo, char hi, int shift>
TextView mappedASCII(std::string_view s, PageSignals& rec) {
  char* p = rec.storage().allocate(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    p[i] = c >= lo && c <= hi ? static_cast<char>(c + shift) : c;
  }
  return TextView(std::string_view(p, s.size()));
}

bool isASCII(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// `s` lower-cased (Go's strings.ToLower): `s` itself when that changes
// nothing, which is the common case, else a copy the record keeps.
TextView lowered(std::string_view s, PageSignals& rec) {
  if (!base::hasUpperOrNonASCII(s)) return s;
  if (isASCII(s)) return mappedASCII<'A', 'Z', 'a' - 'A'>(s, rec);
  const std::string l = base::toLower(s);
  return l == s ? TextView(s) : rec.keep(l);
}

// `s` upper-cased (strings.ToUpper), likewise.
TextView uppered(std::string_view s, PageSignals& rec) {
  if (!base::hasLowerOrNonASCII(s)) return s;
  if (isASCII(s)) return mappedASCII<'a', 'z', 'A' - 'a'>(s, rec);
  const std::string u = base::toUpper(s);
  return u == s ? TextView(s) : rec.keep(u);
}

void readFlag(KeyValues kv, bool& out) {
  for (const Value* v : kv) {
    if (v != nullptr && flagFrom(*v, out)) return;
  }
}

void readCount(KeyValues kv, int64_t& out) {
  for (const Value* v : kv) {
    if (v != nullptr && countFrom(*v, out)) return;
  }
}

void readCountNumbersOnly(KeyValues kv, int64_t& out) {
  for (const Value* v : kv) {
    if (v != nullptr && v->isNumber()) {
      out = truncateToInt64(jsonNumber(*v));
      return;
    }
  }
}

void readSocialBrandHits(KeyValues kv, int64_t& out) {
  for (const Value* v : kv) {
    if (v != nullptr) countFrom(*v, out);
    if (out != 0) return;
  }
}

const Value* firstString(KeyValues kv) {
  for (const Value* v : kv) {
    if (v != nullptr && v->isString()) return v;
  }
  return nullptr;
}

const Value* firstArray(KeyValues kv) {
  for (const Value* v : kv) {
    if (v != nullptr && v->isArray()) return v;
  }
  return nullptr;
}

enum class ListForm { AsSent, Lower, TrimLower };

// The list's elements are views into the document, or the changed texts
// the record keeps: one allocation for the list, none per element.
void readList(KeyValues kv, ListForm form, TextList& out, PageSignals& rec) {
  const Value* a = firstArray(kv);
  if (a == nullptr) return;
  std::vector<TextView> items;
  items.reserve(a->array().size());
  for (const Value& e : a->array()) {
    if (!e.isString()) continue;
    switch (form) {
      case ListForm::AsSent:
        items.emplace_back(e.text());
        break;
      case ListForm::Lower:
        items.push_back(lowered(e.text(), rec));
        break;
      case ListForm::TrimLower:
        items.push_back(lowered(base::trimSpace(e.text()), rec));
        break;
    }
  }
  out = std::move(items);
}

void readIntList(KeyValues kv, IntList& out) {
  const Value* a = firstArray(kv);
  if (a == nullptr) return;
  std::vector<int64_t> items;
  items.reserve(a->array().size());
  for (const Value& e : a->array()) {
    if (e.isNumber()) items.push_back(truncateToInt64(jsonNumber(e)));
  }
  out = std::move(items);
}

// A cheap summary of a name (its length and its first and last bytes):
// names that differ in it differ, so only equal summaries are compared.
uint64_t nameSummary(std::string_view name) {
  const NameEnds e = nameEnds(name);
  return (e.head ^ (e.tail << 1) ^ (e.tail >> 63)) + name.size() * 0x9E3779B97F4A7C15ULL;
}

// The members of `obj` whose name does not occur again later, last first
// (a repeated name counts with its later value).
template <class F>
void forEachLatestMember(const Value::Object& obj, F f) {
  if (obj.size() <= 16) {
    std::array<uint64_t, 16> summary;
    for (size_t i = 0; i < obj.size(); ++i) summary[i] = nameSummary(obj[i].first);
    for (size_t i = obj.size(); i-- > 0;) {
      bool later = false;
      for (size_t j = i + 1; j < obj.size() && !later; ++j) {
        later = summary[j] == summary[i] && obj[j].first == obj[i].first;
      }
      if (!later) f(obj[i]);
    }
    return;
  }
  // Larger objects: an open-addressing table of the member indices seen,
  // kept by the thread for the next object.
  thread_local std::vector<uint32_t> table;
  size_t cap = 32;
  while (cap < obj.size() * 2) cap *= 2;
  constexpr uint32_t kEmpty = UINT32_MAX;
  table.assign(cap, kEmpty);
  const size_t mask = cap - 1;
  for (size_t i = obj.size(); i-- > 0;) {
    const std::string_view name = obj[i].first;
    const size_t hash = std::hash<std::string_view>()(name);
    size_t h = hash & mask;
    bool later = false;
    for (; table[h] != kEmpty; h = (h + 1) & mask) {
      if (obj[table[h]].first == name) {
        later = true;
        break;
      }
    }
    if (later) continue;
    table[h] = static_cast<uint32_t>(i);
    f(obj[i]);
  }
  if (cap > 4096) std::vector<uint32_t>().swap(table);
}

void readCountMap(KeyValues kv, CountMap& out, PageSignals& rec) {
  for (const Value* v : kv) {
    if (v == nullptr || !v->isObject()) continue;
    std::vector<CountMap::value_type> entries;
    entries.reserve(v->object().size());
    // Last member first; the map keeps the later of two names that meet
    // after trimming and lower-casing, so the list goes in document order.
    forEachLatestMember(v->object(), [&](const Value::Member& member) {
      int64_t n = 0;
      if (countFrom(member.second, n)) {
        entries.emplace_back(lowered(base::trimSpace(member.first), rec), n);
      }
    });
    if (!entries.empty()) {
      std::reverse(entries.begin(), entries.end());
      out = CountMap(std::move(entries));
      return;
    }
  }
}

void readNumber(KeyValues kv, double& out) {
  for (const Value* v : kv) {
    if (v == nullptr) continue;
    if (v->isNumber()) {
      out = jsonNumber(*v);
      return;
    }
    if (v->isString()) {
      if (auto f = base::parseFloat(base::trimSpace(v->text()))) {
        out = *f;
        return;
      }
    }
  }
}

// The first string among `keys` of the small object `obj`, or nullptr.
const Value* stringAmong(const Value& obj, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    const Value* v = obj.find(k);
    if (v != nullptr && v->isString()) return v;
  }
  return nullptr;
}

int64_t countAmong(const Value& obj, std::string_view first, std::string_view second) {
  int64_t n = 0;
  for (std::string_view k : {first, second}) {
    const Value* v = obj.find(k);
    if (v != nullptr && countFrom(*v, n)) break;
  }
  return n;
}

constexpr std::array<std::string_view, 4> kHasPwdKeys = {"hasPwd", "HasPwd", "haspwd", "has_pwd"};

PageForm formFrom(const Value& obj, PageSignals& rec) {
  PageForm f;
  if (const Value* m = stringAmong(obj, {"method", "Method"})) f.Method = uppered(m->text(), rec);
  if (const Value* a = stringAmong(obj, {"action_etld1", "ActionETLD1"})) {
    f.ActionETLD1 = lowered(a->text(), rec);
  }
  f.HasPwd = getBoolFrom(obj, kHasPwdKeys);
  return f;
}

InlineScriptIndicator indicatorFrom(const Value& obj, PageSignals&) {
  InlineScriptIndicator ind;
  if (const Value* s = stringAmong(obj, {"snippet", "Snippet"})) ind.Snippet = s->text();
  ind.Base64Sequences = countAmong(obj, "base64Sequences", "Base64Sequences");
  ind.MaxLen = countAmong(obj, "maxLen", "MaxLen");
  ind.UniqueSequences = countAmong(obj, "uniqueSequences", "UniqueSequences");
  ind.TotalSequences = countAmong(obj, "totalSequences", "TotalSequences");
  return ind;
}

// Forms and indicators: the first key whose array yields an element wins.
template <class T, class Make>
void readObjectList(KeyValues kv, std::vector<T>& out, Make make, PageSignals& rec) {
  for (const Value* v : kv) {
    if (v == nullptr || !v->isArray()) continue;
    size_t objects = 0;
    for (const Value& e : v->array()) objects += e.isObject() ? 1 : 0;
    out.reserve(objects);  // one allocation, not a doubling series
    for (const Value& e : v->array()) {
      if (e.isObject()) out.push_back(make(e, rec));
    }
    if (!out.empty()) return;
  }
}

template <PageSignalReader R, class T>
void readField(KeyValues kv, T& out, PageSignals& rec) {
  using enum PageSignalReader;
  if constexpr (R == Flag) {
    readFlag(kv, out);
  } else if constexpr (R == Count) {
    readCount(kv, out);
  } else if constexpr (R == CountNumbersOnly) {
    readCountNumbersOnly(kv, out);
  } else if constexpr (R == SocialBrandHits) {
    readSocialBrandHits(kv, out);
  } else if constexpr (R == Text) {
    if (const Value* v = firstString(kv)) out = v->text();
  } else if constexpr (R == TextLower) {
    if (const Value* v = firstString(kv)) out = lowered(v->text(), rec);
  } else if constexpr (R == ListLower) {
    readList(kv, ListForm::Lower, out, rec);
  } else if constexpr (R == ListTrimLower) {
    readList(kv, ListForm::TrimLower, out, rec);
  } else if constexpr (R == ListAsSent) {
    readList(kv, ListForm::AsSent, out, rec);
  } else if constexpr (R == PageSignalReader::CountMap) {
    readCountMap(kv, out, rec);
  } else if constexpr (R == Number) {
    readNumber(kv, out);
  } else if constexpr (R == PageSignalReader::IntList) {
    readIntList(kv, out);
  } else if constexpr (R == Forms) {
    readObjectList(kv, out, formFrom, rec);
  } else if constexpr (R == Indicators) {
    readObjectList(kv, out, indicatorFrom, rec);
  } else {
    static_assert(R == Derived || R == Scoring);
    (void)kv;
    (void)out;
    (void)rec;
  }
}

// ---- Validation ----

// Go's decoder refuses a number beyond the float64 range anywhere in the
// document, also where no field reads it.
base::Result<void> checkNumbers(const Value& root) {
  // The containers still to look into: kept by the thread (a request's
  // worth of growth each time would cost several large allocations).
  thread_local std::vector<const Value*> todo;
  struct Release {
    ~Release() {
      todo.clear();
      if (todo.capacity() > 4096) std::vector<const Value*>().swap(todo);
    }
  } release;
  todo.push_back(&root);
  while (!todo.empty()) {
    const Value* v = todo.back();
    todo.pop_back();
    switch (v->kind()) {
      case Value::Kind::Number:
        if (jsonNumberOverflows(*v)) {
          return base::Error(base::format(
              "json: cannot unmarshal number %s into Go value of type float64", v->text()));
        }
        break;
      case Value::Kind::Array:
        for (const Value& e : v->array()) {
          if (e.isNumber() || e.isArray() || e.isObject()) todo.push_back(&e);
        }
        break;
      case Value::Kind::Object:
        for (const auto& m : v->object()) {
          if (m.second.isNumber() || m.second.isArray() || m.second.isObject()) {
            todo.push_back(&m.second);
          }
        }
        break;
      default:
        break;
    }
  }
  return base::success();
}

// The field each key slot belongs to.
constexpr std::array<uint16_t, kKeyCount> kSlotField = [] {
  std::array<uint16_t, kKeyCount> f{};
  for (size_t i = 0; i < kFieldCount; ++i) {
    for (size_t k = kKeyBase[i]; k < kKeyBase[i + 1]; ++k) f[k] = static_cast<uint16_t>(i);
  }
  return f;
}();

// Only the fields the report has a key of are read: a reader given no
// value leaves its member as it is, so the others need no visit.
void decodeObject(const Value::Object& obj, PageSignals& out) {
  std::array<const Value*, kKeyCount> slots{};
  constexpr size_t kWords = (kFieldCount + 63) / 64;
  std::array<uint64_t, kWords> present{};
  for (const auto& [name, value] : obj) {
    const int slot = keySlot(name);
    if (slot < 0) continue;
    slots[static_cast<size_t>(slot)] = &value;  // later wins
    const size_t field = kSlotField[static_cast<size_t>(slot)];
    present[field / 64] |= uint64_t{1} << (field % 64);
  }
  for (size_t w = 0; w < kWords; ++w) {
    for (uint64_t bits = present[w]; bits != 0; bits &= bits - 1) {
      const size_t field = w * 64 + static_cast<size_t>(std::countr_zero(bits));
      switch (field + 1) {
#define PELAGRIN_READ(number, member, reader, ...)                                               \
  case number:                                                                                   \
    readField<PageSignalReader::reader>(                                                         \
        KeyValues{slots.data() + kKeyBase[number - 1], kKeyLists[number - 1].count}, out.member, \
        out);                                                                                    \
    break;
        PELAGRIN_PAGE_SIGNAL_FIELDS(PELAGRIN_READ)
#undef PELAGRIN_READ
        default:
          break;
      }
    }
  }
  deriveInlineB64Metrics(out);
}

}  // namespace

namespace {

// `numbers`: whether the report may hold a number beyond the float64 range
// (a document parse() read says when it cannot).
base::Result<void> checkReport(const Value& report, bool numbers = true) {
  if (!report.isObject()) {
    return base::Error(
        base::format("json: cannot unmarshal %s into Go value of type map[string]interface {}",
                     base::json::kindName(report)));
  }
  return numbers ? checkNumbers(report) : base::success();
}

}  // namespace

base::Result<PageSignals> decodePageSignals(const Value& report) {
  if (report.isNull()) return PageSignals{};
  if (base::Result<void> r = checkReport(report); !r.ok()) return r.error();
  PageSignals out;
  decodeObject(report.object(), out);
  return out;
}

base::Result<void> decodePageSignalsInto(base::json::Document document, const Value* report,
                                         PageSignals& out) {
  auto storage = std::make_shared<PageSignalStorage>(std::move(document));
  const Value& r = report != nullptr ? *report : storage->document().value();
  if (r.isNull()) return base::success();
  if (base::Result<void> c = checkReport(r, storage->document().mayHoldHugeNumbers()); !c.ok()) {
    return c.error();
  }
  out.adoptStorage(std::move(storage));
  decodeObject(r.object(), out);
  return base::success();
}

base::Result<PageSignals> decodePageSignals(base::json::Document document, const Value* report) {
  PageSignals out;
  if (base::Result<void> r = decodePageSignalsInto(std::move(document), report, out); !r.ok()) {
    return r.error();
  }
  return out;
}

base::Result<PageSignals> decodePageSignals(std::string_view text) {
  base::Result<base::json::Document> v = base::json::parse(text);
  if (!v.ok()) return v.error();
  return decodePageSignals(std::move(*v));
}

void deriveInlineB64Metrics(PageSignals& s) {
  s.InlineB64Count = 0;
  s.InlineB64MaxLen = 0;
  for (const InlineScriptIndicator& ind : s.InlineScriptIndicators) {
    if (ind.Base64Sequences > 0)
      s.InlineB64Count = base::wrapAdd(s.InlineB64Count, ind.Base64Sequences);
    const int64_t m = ind.MaxLen >= 1 ? ind.MaxLen : static_cast<int64_t>(ind.Snippet.size());
    if (m > s.InlineB64MaxLen) s.InlineB64MaxLen = m;
  }
}

bool getBoolFrom(const Value& object, std::span<const std::string_view> keys) {
  if (!object.isObject()) return false;
  bool out = false;
  for (std::string_view k : keys) {
    const Value* v = object.find(k);
    if (v != nullptr && flagFrom(*v, out)) return out;
  }
  return false;
}

}  // namespace records
