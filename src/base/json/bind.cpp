// The non-template parts of binding records to JSON.
#include "base/json/bind.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "base/format.h"
#include "base/strings.h"

namespace base::json {

namespace detail {

// Demangles with __cxa_demangle, falls back to the raw text when that fails, cuts template
// arguments and splits on "::". For "app::main::Policy<int>" the parts are app, main and Policy,
// giving "main.Policy" qualified and "Policy" unqualified.
std::string goTypeName(const char* mangled, bool qualified) {
  int status = 0;
  // __cxa_demangle returns malloc'd memory, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                           std::free);
  std::string full = status == 0 && d ? std::string(d.get()) : std::string(mangled);
  // Drop template arguments, then keep "package.Name" (or "Name").
  if (auto lt = full.find('<'); lt != std::string::npos) full.resize(lt);
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t p = full.find("::", start);
    std::string part = full.substr(start, p == std::string::npos ? std::string::npos : p - start);
    // Anonymous namespaces are dropped, so "(anonymous namespace)::Policy" yields just "Policy" in
    // both forms.
    if (part != "(anonymous namespace)") parts.push_back(std::move(part));
    if (p == std::string::npos) break;
    start = p + 2;
  }
  if (parts.empty()) return full;
  if (!qualified || parts.size() == 1) return parts.back();
  return parts[parts.size() - 2] + "." + parts.back();
}

// Go's UnmarshalTypeError text.
Error typeError(std::string_view value, std::string_view goType, std::string_view structName,
                const std::vector<std::string_view>& fieldStack) {
  // With no struct or field context, the message takes Go's "Go value of type" form.
  if (structName.empty() && fieldStack.empty()) {
    return Error(base::format("json: cannot unmarshal %s into Go value of type %s", value, goType));
  }
  std::string field;
  // Fields join with dots: {"ml", "ml_boost_max"} gives "ml.ml_boost_max", and an empty struct
  // name leaves a leading dot.
  for (size_t i = 0; i < fieldStack.size(); i++) {
    if (i) field += '.';
    field += fieldStack[i];
  }
  return Error(base::format("json: cannot unmarshal %s into Go struct field %s.%s of type %s",
                            value, structName, field, goType));
}

}  // namespace detail

namespace detail {

bool namesFold(std::string_view a, std::string_view b) { return base::equalFold(a, b); }

}  // namespace detail

}  // namespace base::json
