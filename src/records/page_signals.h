// The page report that the browser extension sends with a "/score" request
// (`PageSignals`), and its lenient decoder.
//
// The extension's scripts name one observation in several ways and send
// flags as booleans, numbers or text, so every field has a list of keys that
// the decoder tries in order and a reader that accepts several JSON types; a
// field whose keys give nothing usable keeps its zero value. The fields, their
// readers and their keys are listed once, in page_signal_fields.h.
//
// Reader rules (the first key whose value the reader can use ends the
// search; "next key" means the search goes on):
//   Flag        bool: its value; number: true when not 0; string: true when
//               it equals "true" ignoring letter case, else false (not
//               trimmed). Null, array, object: next key.
//   Count       number: truncated toward zero, outside the int64 range the
//               least int64; string: trimmed, read as a decimal integer
//               (optional sign, digits, in range), else next key.
//   CountNumbersOnly  one key; a number as under Count, anything else 0.
//   SocialBrandHits   Count over the first key; only while still 0, Count
//               over the second.
//   Text        the first string, as sent. TextLower: then lower-cased.
//   ListLower   the first array: its strings lower-cased, other elements
//               dropped; an empty array gives an empty (present) list.
//   ListTrimLower  as ListLower, each string trimmed first.
//   ListAsSent  one key; an array gives its strings unchanged.
//   CountMap    the first object that yields an entry: names trimmed and
//               lower-cased, values as under Count (strings trimmed and read
//               as decimal integers); other members dropped.
//   Number      number: its value; string: trimmed and read as Go's
//               strconv.ParseFloat does, else next key.
//   IntList     the first array: its numbers truncated as under Count; an
//               empty array gives an empty (present) list.
//   Forms, Indicators: see decodePageSignals below.
//   Derived     InlineB64Count, InlineB64MaxLen (deriveInlineB64Metrics).
//   Scoring     ScriptObfuscation, set by the page scoring; never decoded.
//
// Absent and empty lists are kept apart: a TextList or IntList is nullopt
// when no key gave an array, and an empty vector when the array held nothing
// usable. A CountMap is empty exactly when no key gave a usable object.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "records/page_signal_fields.h"

namespace records {

// One form of the page.
struct PageForm {
  std::string Method;       // "method": upper-cased by the decoder
  std::string ActionETLD1;  // "action_etld1": lower-cased by the decoder
  bool HasPwd = false;      // "hasPwd": the form has a password field

  bool operator==(const PageForm&) const = default;
};

// One inline script with Base64 content.
struct InlineScriptIndicator {
  std::string Snippet;          // "snippet"
  int64_t Base64Sequences = 0;  // "base64Sequences"
  int64_t MaxLen = 0;           // "maxLen"
  int64_t UniqueSequences = 0;  // "uniqueSequences"
  int64_t TotalSequences = 0;   // "totalSequences"

  bool operator==(const InlineScriptIndicator&) const = default;
};

// A list of texts or integers; nullopt is "no list", distinct from empty.
using TextList = std::optional<std::vector<std::string>>;
using IntList = std::optional<std::vector<int64_t>>;
// Name -> count; empty means "no map" (the decoder never makes an empty one).
using CountMap = std::map<std::string, int64_t>;

// The elements of a list, none when it is absent (for loops that do not care
// about the difference).
inline const std::vector<std::string>& listOrEmpty(const TextList& l) {
  static const std::vector<std::string> none;
  return l ? *l : none;
}
inline const std::vector<int64_t>& listOrEmpty(const IntList& l) {
  static const std::vector<int64_t> none;
  return l ? *l : none;
}

enum class PageSignalReader : uint8_t {
  Flag,
  Count,
  CountNumbersOnly,
  SocialBrandHits,
  Text,
  TextLower,
  ListLower,
  ListTrimLower,
  ListAsSent,
  CountMap,
  Number,
  IntList,
  Forms,
  Indicators,
  Derived,
  Scoring,
};

// The value type of a field, in the order of PageSignalMember's alternatives.
enum class PageSignalType : uint8_t {
  Flag,
  Integer,
  Number,
  Text,
  TextList,
  IntList,
  CountMap,
  Forms,
  Indicators,
};

namespace page_signal_detail {
template <PageSignalReader R>
struct TypeOf;
template <>
struct TypeOf<PageSignalReader::Flag> {
  using type = bool;
};
template <>
struct TypeOf<PageSignalReader::Count> {
  using type = int64_t;
};
template <>
struct TypeOf<PageSignalReader::CountNumbersOnly> {
  using type = int64_t;
};
template <>
struct TypeOf<PageSignalReader::SocialBrandHits> {
  using type = int64_t;
};
template <>
struct TypeOf<PageSignalReader::Text> {
  using type = std::string;
};
template <>
struct TypeOf<PageSignalReader::TextLower> {
  using type = std::string;
};
template <>
struct TypeOf<PageSignalReader::ListLower> {
  using type = TextList;
};
template <>
struct TypeOf<PageSignalReader::ListTrimLower> {
  using type = TextList;
};
template <>
struct TypeOf<PageSignalReader::ListAsSent> {
  using type = TextList;
};
template <>
struct TypeOf<PageSignalReader::CountMap> {
  using type = records::CountMap;
};
template <>
struct TypeOf<PageSignalReader::Number> {
  using type = double;
};
template <>
struct TypeOf<PageSignalReader::IntList> {
  using type = records::IntList;
};
template <>
struct TypeOf<PageSignalReader::Forms> {
  using type = std::vector<PageForm>;
};
template <>
struct TypeOf<PageSignalReader::Indicators> {
  using type = std::vector<InlineScriptIndicator>;
};
template <>
struct TypeOf<PageSignalReader::Derived> {
  using type = int64_t;
};
template <>
struct TypeOf<PageSignalReader::Scoring> {
  using type = bool;
};
}  // namespace page_signal_detail

// The page report: 390 fields in the order of page_signal_fields.h, every one
// named as listed there (s.Host, s.LooksLogin, s.BrandTextHits, ...). Made
// fresh (all zero) for each request.
struct PageSignals {
#define PELAGRIN_PAGE_SIGNAL_MEMBER(number, member, reader, ...) \
  page_signal_detail::TypeOf<PageSignalReader::reader>::type member{};
  PELAGRIN_PAGE_SIGNAL_FIELDS(PELAGRIN_PAGE_SIGNAL_MEMBER)
#undef PELAGRIN_PAGE_SIGNAL_MEMBER

  bool operator==(const PageSignals&) const = default;
};

// A pointer to one member of PageSignals; the alternative's index is the
// field's PageSignalType.
using PageSignalMember =
    std::variant<bool PageSignals::*, int64_t PageSignals::*, double PageSignals::*,
                 std::string PageSignals::*, TextList PageSignals::*, IntList PageSignals::*,
                 CountMap PageSignals::*, std::vector<PageForm> PageSignals::*,
                 std::vector<InlineScriptIndicator> PageSignals::*>;

// One field of the record, for code that reaches fields by name (the score
// log line, table-driven stages, tests).
struct PageSignalField {
  int number;             // place in the record, 1 to 390
  std::string_view name;  // the member's name, "LooksLogin"
  PageSignalReader reader;
  PageSignalType type;
  std::span<const std::string_view> keys;  // tried in order; empty: no key
  PageSignalMember member;
};

// All fields, in record order (field number n at index n - 1).
std::span<const PageSignalField> pageSignalFields();
// The field named exactly `name` (the member name), or nullptr.
const PageSignalField* findPageSignalField(std::string_view name);

// The member named `name` when it has type T, else nullptr:
//   if (const int64_t* n = pageSignalMember<int64_t>(s, "FormCount")) ...
template <class T>
const T* pageSignalMember(const PageSignals& s, std::string_view name) {
  const PageSignalField* f = findPageSignalField(name);
  if (f == nullptr) return nullptr;
  const auto* m = std::get_if<T PageSignals::*>(&f->member);
  return m == nullptr ? nullptr : &(s.**m);
}
template <class T>
T* pageSignalMember(PageSignals& s, std::string_view name) {
  const PageSignalField* f = findPageSignalField(name);
  if (f == nullptr) return nullptr;
  const auto* m = std::get_if<T PageSignals::*>(&f->member);
  return m == nullptr ? nullptr : &(s.**m);
}

// A field's value as JSON: a flag as a boolean, counts and the number as
// numbers, a text as a string, a list as an array (null when absent), a
// count map as an object (null when empty), forms and indicators as arrays
// of objects with their JSON names (null when empty). Null for an unknown
// name.
base::json::Value pageSignalValue(const PageSignals& s, const PageSignalField& field);
base::json::Value pageSignalValue(const PageSignals& s, std::string_view name);

// Decodes a page report leniently into a fresh record.
//
// `report` is the value of the request's "signals" member. The caller treats
// a missing or null member as "no report" and does not call this; a null
// value given anyway decodes to the all-zero record. The result is an error
// only when `report` is neither an object nor null, or holds anywhere (also
// in members no field reads) a number beyond the float64 range such as 1e400;
// "/score" answers such an error with 400 "bad json". Nothing else fails.
//
// Member names match exactly and only among the object's own members; when
// a name occurs twice the later member counts. Forms come from "forms" and,
// only when that gave none, from "Forms"; each object element gives one
// PageForm (Method: first string of "method", "Method", upper-cased;
// ActionETLD1: "action_etld1", "ActionETLD1", lower-cased; HasPwd: the flag
// rule over "hasPwd", "HasPwd", "haspwd", "has_pwd"). Indicators likewise
// from "inlineScriptIndicators", then "InlineScriptIndicators" (Snippet as
// sent from "snippet"/"Snippet", the counts by the Count rule over the
// lower-camel then the Pascal key). Last, deriveInlineB64Metrics runs.
// ScriptObfuscation is never read from the report.
base::Result<PageSignals> decodePageSignals(const base::json::Value& report);
// Parses `text` as one JSON value (base::json::parse) and decodes it.
base::Result<PageSignals> decodePageSignals(std::string_view text);

// InlineB64Count := the sum of the indicators' positive Base64Sequences
// (wrapping); InlineB64MaxLen := the largest of each indicator's MaxLen when
// it is at least 1, else its snippet's length in bytes (0 with no
// indicators).
void deriveInlineB64Metrics(PageSignals& s);

// The flag rule over `keys` of `object` (false when none is usable or
// `object` is not an object).
bool getBoolFrom(const base::json::Value& object, std::span<const std::string_view> keys);

}  // namespace records
