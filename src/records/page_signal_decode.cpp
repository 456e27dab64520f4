#include "records/page_signal_decode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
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

void readList(KeyValues kv, ListForm form, TextList& out) {
  const Value* a = firstArray(kv);
  if (a == nullptr) return;
  std::vector<std::string> items;
  items.reserve(a->array().size());
  for (const Value& e : a->array()) {
    if (!e.isString()) continue;
    switch (form) {
      case ListForm::AsSent:
        items.emplace_back(e.text());
        break;
      case ListForm::Lower:
        items.push_back(base::toLower(e.text()));
        break;
      case ListForm::TrimLower:
        items.push_back(base::toLower(base::trimSpace(e.text())));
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
  uint64_t head = 0, tail = 0;
  const size_t k = std::min<size_t>(name.size(), 8);
  std::memcpy(&head, name.data(), k);
  std::memcpy(&tail, name.data() + name.size() - k, k);
  return (head ^ (tail << 1) ^ (tail >> 63)) + name.size() * 0x9E3779B97F4A7C15ULL;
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

void readCountMap(KeyValues kv, CountMap& out) {
  for (const Value* v : kv) {
    if (v == nullptr || !v->isObject()) continue;
    CountMap m;
    // Last member first, and emplace keeps the first: when two names meet
    // after trimming and lower-casing, the later member's value stays.
    forEachLatestMember(v->object(), [&](const Value::Member& member) {
      int64_t n = 0;
      if (countFrom(member.second, n)) m.emplace(base::toLower(base::trimSpace(member.first)), n);
    });
    if (!m.empty()) {
      out = std::move(m);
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

PageForm formFrom(const Value& obj) {
  PageForm f;
  if (const Value* m = stringAmong(obj, {"method", "Method"})) f.Method = base::toUpper(m->text());
  if (const Value* a = stringAmong(obj, {"action_etld1", "ActionETLD1"})) {
    f.ActionETLD1 = base::toLower(a->text());
  }
  f.HasPwd = getBoolFrom(obj, kHasPwdKeys);
  return f;
}

InlineScriptIndicator indicatorFrom(const Value& obj) {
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
void readObjectList(KeyValues kv, std::vector<T>& out, Make make) {
  for (const Value* v : kv) {
    if (v == nullptr || !v->isArray()) continue;
    size_t objects = 0;
    for (const Value& e : v->array()) objects += e.isObject() ? 1 : 0;
    out.reserve(objects);  // one allocation, not a doubling series
    for (const Value& e : v->array()) {
      if (e.isObject()) out.push_back(make(e));
    }
    if (!out.empty()) return;
  }
}

template <PageSignalReader R, class T>
void readField(KeyValues kv, T& out) {
  using enum PageSignalReader;
  if constexpr (R == Flag) {
    readFlag(kv, out);
  } else if constexpr (R == Count) {
    readCount(kv, out);
  } else if constexpr (R == CountNumbersOnly) {
    readCountNumbersOnly(kv, out);
  } else if constexpr (R == SocialBrandHits) {
    readSocialBrandHits(kv, out);
  } else if constexpr (R == Text || R == TextLower) {
    if (const Value* v = firstString(kv)) out = R == Text ? v->text() : base::toLower(v->text());
  } else if constexpr (R == ListLower) {
    readList(kv, ListForm::Lower, out);
  } else if constexpr (R == ListTrimLower) {
    readList(kv, ListForm::TrimLower, out);
  } else if constexpr (R == ListAsSent) {
    readList(kv, ListForm::AsSent, out);
  } else if constexpr (R == PageSignalReader::CountMap) {
    readCountMap(kv, out);
  } else if constexpr (R == Number) {
    readNumber(kv, out);
  } else if constexpr (R == PageSignalReader::IntList) {
    readIntList(kv, out);
  } else if constexpr (R == Forms) {
    readObjectList(kv, out, formFrom);
  } else if constexpr (R == Indicators) {
    readObjectList(kv, out, indicatorFrom);
  } else {
    static_assert(R == Derived || R == Scoring);
    (void)kv;
    (void)out;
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

void decodeObject(const Value::Object& obj, PageSignals& out) {
  std::array<const Value*, kKeyCount> slots{};
  for (const auto& [name, value] : obj) {
    const int slot = keySlot(name);
    if (slot >= 0) slots[static_cast<size_t>(slot)] = &value;  // later wins
  }
#define PELAGRIN_READ(number, member, reader, ...) \
  readField<PageSignalReader::reader>(             \
      KeyValues{slots.data() + kKeyBase[number - 1], kKeyLists[number - 1].count}, out.member);
  PELAGRIN_PAGE_SIGNAL_FIELDS(PELAGRIN_READ)
#undef PELAGRIN_READ
  deriveInlineB64Metrics(out);
}

}  // namespace

base::Result<PageSignals> decodePageSignals(const Value& report) {
  if (report.isNull()) return PageSignals{};
  if (!report.isObject()) {
    return base::Error(
        base::format("json: cannot unmarshal %s into Go value of type map[string]interface {}",
                     base::json::kindName(report)));
  }
  if (base::Result<void> r = checkNumbers(report); !r.ok()) return r.error();
  PageSignals out;
  decodeObject(report.object(), out);
  return out;
}

base::Result<PageSignals> decodePageSignals(std::string_view text) {
  base::Result<base::json::Document> v = base::json::parse(text);
  if (!v.ok()) return v.error();
  return decodePageSignals(v->value());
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
