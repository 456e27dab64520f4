// The page report that the browser extension sends with a "/score" request
// (`PageSignals`): 390 fields generated from page_signal_fields.h. The field
// table (page_signal_table.h) describes each field, the lenient decoder
// (page_signal_decode.h) fills a record from the report, and
// page_signal_access.h reads a field by its name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace records
