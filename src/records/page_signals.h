// The page report that the browser extension sends with a "/score" request
// (`PageSignals`): 390 fields generated from page_signal_fields.h. The field
// table (page_signal_table.h) describes each field, the lenient decoder
// (page_signal_decode.h) fills a record from the report, and
// page_signal_access.h reads a field by its name.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/value.h"
#include "records/page_signal_fields.h"

namespace records {

// A text of the page report. The decoder makes it a view into the report's
// storage (the request's document, or the texts it had to change); code
// that builds a record by hand gives it a literal, a string that outlives
// the record, or a text the record keeps (PageSignals::keep). A temporary
// std::string is refused: its text would be gone before the record is read.
class TextView : public std::string_view {
 public:
  constexpr TextView() = default;
  constexpr TextView(std::string_view s) : std::string_view(s) {}  // NOLINT
  constexpr TextView(const char* s) : std::string_view(s) {}       // NOLINT
  TextView(const std::string& s) : std::string_view(s) {}          // NOLINT
  TextView(std::string&&) = delete;
};

// One form of the page.
struct PageForm {
  TextView Method;       // "method": upper-cased by the decoder
  TextView ActionETLD1;  // "action_etld1": lower-cased by the decoder
  bool HasPwd = false;   // "hasPwd": the form has a password field

  bool operator==(const PageForm&) const = default;
};

// One inline script with Base64 content.
struct InlineScriptIndicator {
  TextView Snippet;             // "snippet"
  int64_t Base64Sequences = 0;  // "base64Sequences"
  int64_t MaxLen = 0;           // "maxLen"
  int64_t UniqueSequences = 0;  // "uniqueSequences"
  int64_t TotalSequences = 0;   // "totalSequences"

  bool operator==(const InlineScriptIndicator&) const = default;
};

// A list of texts or integers; nullopt is "no list", distinct from empty.
using TextList = std::optional<std::vector<TextView>>;
using IntList = std::optional<std::vector<int64_t>>;

// Name -> count, in ascending byte order of the names, each name once;
// empty means "no map" (the decoder never makes an empty one). Looked up
// and walked as a std::map is.
class CountMap {
 public:
  using key_type = TextView;
  using mapped_type = int64_t;
  using value_type = std::pair<TextView, int64_t>;
  using const_iterator = std::vector<value_type>::const_iterator;

  CountMap() = default;
  // A name given twice keeps its later count.
  CountMap(std::initializer_list<value_type> entries)
      : CountMap(std::vector<value_type>(entries)) {}
  explicit CountMap(std::vector<value_type> entries) : entries_(std::move(entries)) {
    // Later entries first, so that the stable sort leaves the later of two
    // equal names at the front of their run.
    std::reverse(entries_.begin(), entries_.end());
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    entries_.erase(
        std::unique(entries_.begin(), entries_.end(),
                    [](const value_type& a, const value_type& b) { return a.first == b.first; }),
        entries_.end());
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator find(std::string_view name) const {
    auto it = std::lower_bound(
        entries_.begin(), entries_.end(), name,
        [](const value_type& e, std::string_view n) { return std::string_view(e.first) < n; });
    return it != entries_.end() && it->first == name ? it : entries_.end();
  }
  size_t count(std::string_view name) const { return find(name) != end() ? 1 : 0; }

  bool operator==(const CountMap&) const = default;

 private:
  std::vector<value_type> entries_;
};

// The elements of a list, none when it is absent (for loops that do not care
// about the difference).
inline const std::vector<TextView>& listOrEmpty(const TextList& l) {
  static const std::vector<TextView> none;
  return l ? *l : none;
}
inline const std::vector<int64_t>& listOrEmpty(const IntList& l) {
  static const std::vector<int64_t> none;
  return l ? *l : none;
}

// What the texts of a record point into, besides literals: the document the
// record was decoded from (when it holds it) and the texts made for it (the
// decoder's lower- and upper-cased ones, and those a builder keeps). Copies
// of a record share it; it goes with the last of them.
class PageSignalStorage {
 public:
  PageSignalStorage() = default;
  explicit PageSignalStorage(base::json::Document document) : document_(std::move(document)) {}
  PageSignalStorage(const PageSignalStorage&) = delete;
  PageSignalStorage& operator=(const PageSignalStorage&) = delete;

  const base::json::Document& document() const { return document_; }
  // Room for `n` bytes of text, alive as long as the storage.
  char* allocate(size_t n) { return static_cast<char*>(texts_.allocate(n == 0 ? 1 : n, 1)); }
  // A copy of `s`, alive as long as the storage.
  TextView keep(std::string_view s) {
    char* p = allocate(s.size());
    std::copy(s.begin(), s.end(), p);
    return TextView(std::string_view(p, s.size()));
  }

 private:
  base::json::Document document_;
  // The first texts go here, with the storage: a report whose lower- and
  // upper-casing change a few short texts costs no allocation for them.
  alignas(8) char first_[512];
  std::pmr::monotonic_buffer_resource texts_{first_, sizeof first_};
};

// The storage handle of a record: shared by copies, never part of a
// comparison of records.
struct PageSignalStorageRef {
  std::shared_ptr<PageSignalStorage> storage;
  bool operator==(const PageSignalStorageRef&) const { return true; }
};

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
  using type = TextView;
};
template <>
struct TypeOf<PageSignalReader::TextLower> {
  using type = TextView;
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
// fresh (all zero) for each request. Its texts are views (TextView): into
// the request's document, which the decoded record holds, or into texts
// the record keeps.
struct PageSignals {
#define PELAGRIN_PAGE_SIGNAL_MEMBER(number, member, reader, ...) \
  page_signal_detail::TypeOf<PageSignalReader::reader>::type member{};
  PELAGRIN_PAGE_SIGNAL_FIELDS(PELAGRIN_PAGE_SIGNAL_MEMBER)
#undef PELAGRIN_PAGE_SIGNAL_MEMBER

  // A copy of `s` that lives as long as the record and its copies, for a
  // record built by hand from texts that do not outlive it.
  TextView keep(std::string_view s) { return storage().keep(s); }
  // The record's storage, made on first use.
  PageSignalStorage& storage() {
    if (!storage_.storage) storage_.storage = std::make_shared<PageSignalStorage>();
    return *storage_.storage;
  }
  // Makes `storage` the record's (the decoder's, holding the document).
  void adoptStorage(std::shared_ptr<PageSignalStorage> storage) {
    storage_.storage = std::move(storage);
  }

 private:
  PageSignalStorageRef storage_;

 public:
  bool operator==(const PageSignals&) const = default;
};

}  // namespace records
