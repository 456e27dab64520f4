// Access to the page report's fields by member name, for code that reaches
// fields by name (the score log line, table-driven stages, tests).
#pragma once

#include <string_view>
#include <variant>

#include "base/json/value.h"
#include "records/page_signal_table.h"
#include "records/page_signals.h"

namespace records {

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

}  // namespace records
