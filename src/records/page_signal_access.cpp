/*
 * Turns page report members into JSON values, reaching them through the field table's member
 * pointers. pageSignalValue visits the variant holding the field's member pointer and picks a
 * branch by the member's type at compile time. It hands lists, forms and indicators to small
 * helpers, and the name overload first looks the field up. The static_assert makes any member type
 * not handled here fail to compile.
 */
#include "records/page_signal_access.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace records {
namespace {

using base::json::Value;

template <class T>
Value listValue(const std::optional<std::vector<T>>& list) {
  // An absent list is null, but a present empty list gives an empty array.
  if (!list) return Value();
  Value::Array a;
  a.reserve(list->size());
  for (const T& e : *list) {
    // Integer lists become numbers; any other element type is taken as text.
    if constexpr (std::is_same_v<T, int64_t>) {
      a.push_back(Value::number(e));
    } else {
      a.emplace_back(std::string_view(e));
    }
  }
  return Value(std::move(a));
}

Value formValue(const PageForm& f) {
  return Value(Value::Object{{"method", Value(std::string_view(f.Method))},
                             {"action_etld1", Value(std::string_view(f.ActionETLD1))},
                             {"hasPwd", Value(f.HasPwd)}});
}

Value indicatorValue(const InlineScriptIndicator& i) {
  return Value(Value::Object{{"snippet", Value(std::string_view(i.Snippet))},
                             {"base64Sequences", Value::number(i.Base64Sequences)},
                             {"maxLen", Value::number(i.MaxLen)},
                             {"uniqueSequences", Value::number(i.UniqueSequences)},
                             {"totalSequences", Value::number(i.TotalSequences)}});
}

template <class T, class Make>
Value objectListValue(const std::vector<T>& items, Make make) {
  // Unlike a text list, an empty form or indicator list is null, not an empty array.
  if (items.empty()) return Value();
  Value::Array a;
  a.reserve(items.size());
  for (const T& e : items) a.push_back(make(e));
  return Value(std::move(a));
}

}  // namespace

Value pageSignalValue(const PageSignals& s, const PageSignalField& field) {
  return std::visit(
      [&s](auto member) -> Value {
        const auto& v = s.*member;
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return Value(v);
        } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
          return Value::number(v);
        } else if constexpr (std::is_same_v<T, TextView>) {
          return Value(std::string_view(v));
        } else if constexpr (std::is_same_v<T, TextList> || std::is_same_v<T, IntList>) {
          return listValue(v);
        } else if constexpr (std::is_same_v<T, CountMap>) {
          // An empty count map is null; otherwise the object follows the map's own entry order.
          if (v.empty()) return Value();
          Value::Object o;
          o.reserve(v.size());
          for (const auto& [k, n] : v) o.emplace_back(std::string_view(k), Value::number(n));
          return Value(std::move(o));
        } else if constexpr (std::is_same_v<T, std::vector<PageForm>>) {
          return objectListValue(v, formValue);
        } else {
          static_assert(std::is_same_v<T, std::vector<InlineScriptIndicator>>);
          return objectListValue(v, indicatorValue);
        }
      },
      field.member);
}

Value pageSignalValue(const PageSignals& s, std::string_view name) {
  const PageSignalField* f = findPageSignalField(name);
  // An unknown name gives null, the same as an absent value, so the result alone cannot tell them
  // apart.
  return f == nullptr ? Value() : pageSignalValue(s, *f);
}

}  // namespace records
