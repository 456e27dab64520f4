// Binding records to JSON with the rules of Go's encoding/json. Records
// describe their members once, and the same description serves the
// strict decoder, the lenient decoder and the encoder:
//
//   struct Thresholds {
//     int64_t block = 80;
//     std::vector<std::string> hosts;
//     template <class V> void describe(V& v) {
//       v.field("block", block);
//       v.field("hosts", hosts, json::omitEmpty);
//     }
//   };
//
// Member types: bool, the integer types (decoded as Go's int64 rules, range
// checked for narrower types), double, std::string, std::vector<T>,
// std::map<std::string, T>, std::optional<T> (a Go pointer or a nil-able
// slice or map: absent, null or, for a slice or map, a value of another
// kind is nullopt and encodes as null), json::Value (kept
// raw, as a copy), const json::Value* (kept raw, as a pointer into the
// document decoded: valid only as long as that document), and records with
// describe().
//
// As Go does: null leaves scalars and records as they are and makes lists,
// maps and optionals empty; an array is decoded onto the elements already
// there and then sets the length; an object adds to a map (each member
// onto a fresh value); a repeated member is decoded again on top. A plain
// std::vector or std::map is written as [] or {} when empty (a Go slice or
// map that was made); use std::optional for one that may be nil (null).
// omitEmpty skips false, 0, "", empty lists and maps, nullopt (and an
// optional list or map without elements) and null Values; records are
// never empty.
//
// Type errors name records as Go names the struct types: a record states
// its Go type text in describe() with v.name(), "main.Policy" for a named
// one or the whole "struct { ... }" text for an unnamed one. A field is
// named after the record it is in ("Go struct field Policy.version", and
// ".ml.ml_boost_max" inside an unnamed record), a record by its type text
// ("into Go value of type main.Policy"). A record without v.name() is
// named after its C++ type.
#pragma once

#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "base/json/read.h"
#include "base/json/value.h"
#include "base/json/write.h"
#include "base/strconv.h"

namespace base::json {

// Field options for describe().
enum FieldOption : unsigned { none = 0, omitEmpty = 1 };

// Strict decoding onto `out`'s current values (Go's json.Unmarshal): names
// match exactly, else by Go's case folding; unknown members are ignored;
// null keeps the current value; a wrong type is an error.
template <class T>
Result<void> decodeStrict(const Value& v, T& out);
template <class T>
Result<void> decodeStrict(std::string_view text, T& out);
// Lenient decoding for files taken as far as they decode: every member that
// decodes is taken, the others are skipped.
template <class T>
void decodeLenient(const Value& v, T& out);
// Encoding in field order with omitEmpty.
// A float that JSON cannot carry (NaN, infinities) is written as null here;
// tryEncode reports it as Go's Marshal does ("json: unsupported value: NaN").
template <class T>
std::string encode(const T& v);
template <class T>
std::string encodeIndent(const T& v, std::string_view indent = "  ");
template <class T>
Result<std::string> tryEncode(const T& v);
template <class T>
Result<std::string> tryEncodeIndent(const T& v, std::string_view indent = "  ");
template <class T>
Value toValue(const T& v);

// Also accept plain texts (a const char* or std::string would otherwise
// convert to both a Value and a string_view).
template <class T>
Result<void> decodeStrict(const char* text, T& out) {
  return decodeStrict(std::string_view(text), out);
}
template <class T>
Result<void> decodeStrict(const std::string& text, T& out) {
  return decodeStrict(std::string_view(text), out);
}

namespace detail {

// "pkg.Name" (qualified) or "Name" of a C++ type name from typeid.
std::string goTypeName(const char* mangled, bool qualified);
Error typeError(std::string_view value, std::string_view goType, std::string_view structName,
                const std::vector<std::string_view>& fieldStack);
bool namesFold(std::string_view a, std::string_view b);

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T, class C, class A>
struct IsMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

struct ProbeVisitor {
  template <class F>
  void field(std::string_view, F&, unsigned = 0) {}
  void name(std::string_view) {}
};

// The Go type text a record gives with v.name() in describe(), or "".
struct NameProbe {
  std::string_view text;
  template <class F>
  void field(std::string_view, F&, unsigned = 0) {}
  void name(std::string_view t) { text = t; }
};

template <class T>
std::string_view declaredName() {
  static const std::string_view text = [] {
    NameProbe probe;
    T instance{};
    instance.describe(probe);
    return probe.text;
  }();
  return text;
}
template <class T, class = void>
struct HasDescribe : std::false_type {};
template <class T>
struct HasDescribe<
    T, std::void_t<decltype(std::declval<T&>().describe(std::declval<ProbeVisitor&>()))>>
    : std::true_type {};

template <class T>
std::string goType() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<U>) {
    return std::string(std::is_signed_v<U> ? "int" : "uint") + std::to_string(sizeof(U) * 8);
  } else if constexpr (std::is_same_v<U, double>) {
    return "float64";
  } else if constexpr (std::is_same_v<U, float>) {
    return "float32";
  } else if constexpr (std::is_same_v<U, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<U, Value> || std::is_same_v<U, const Value*>) {
    return "json.RawMessage";
  } else if constexpr (IsVector<U>::value) {
    return "[]" + goType<typename U::value_type>();
  } else if constexpr (IsMap<U>::value) {
    return "map[string]" + goType<typename U::mapped_type>();
  } else if constexpr (IsOptional<U>::value) {
    // A nil-able slice or map is the slice or map itself; others a pointer.
    using E = typename U::value_type;
    if constexpr (IsVector<E>::value || IsMap<E>::value) {
      return goType<E>();
    } else {
      return "*" + goType<E>();
    }
  } else {
    if (std::string_view d = declaredName<U>(); !d.empty()) return std::string(d);
    return goTypeName(typeid(U).name(), true);
  }
}

template <class T>
const std::string& structName() {
  // As Go's reflect Name(): a named type's name without its package, ""
  // for an unnamed struct type.
  static const std::string name = [] {
    std::string_view d = declaredName<T>();
    if (d.empty()) return goTypeName(typeid(T).name(), false);
    if (d.substr(0, 6) == "struct") return std::string();
    size_t dot = d.rfind('.');
    return std::string(dot == std::string_view::npos ? d : d.substr(dot + 1));
  }();
  return name;
}

// Go's decodeState: the first type error is kept, decoding goes on.
struct DecodeState {
  std::optional<Error> first;
  std::string_view structName;
  std::vector<std::string_view> fields;

  void fail(std::string_view value, const std::string& type) {
    if (!first) first = typeError(value, type, structName, fields);
  }
};

template <class T>
void decode(const Value& v, T& out, DecodeState& st);

struct FieldSlot {
  std::string_view name;
  void* ptr;
  void (*decode)(const Value&, void*, DecodeState&);
};

template <class F>
void decodeErased(const Value& v, void* p, DecodeState& st) {
  decode(v, *static_cast<F*>(p), st);
}

struct SlotCollector {
  std::vector<FieldSlot>& slots;
  template <class F>
  void field(std::string_view name, F& ref, unsigned = 0) {
    slots.push_back(FieldSlot{name, &ref, &decodeErased<F>});
  }
  void name(std::string_view) {}
};

template <class T>
void decodeRecord(const Value& v, T& out, DecodeState& st) {
  if (v.isNull()) return;
  if (!v.isObject()) {
    st.fail(kindName(v), goType<T>());
    return;
  }
  std::vector<FieldSlot> slots;
  SlotCollector collect{slots};
  out.describe(collect);
  for (const auto& [key, val] : v.object()) {
    // An exact name first, else the first field equal under case folding.
    const FieldSlot* f = nullptr;
    for (const auto& s : slots) {
      if (s.name == key) {
        f = &s;
        break;
      }
    }
    if (!f) {
      for (const auto& s : slots) {
        if (namesFold(s.name, key)) {
          f = &s;
          break;
        }
      }
    }
    if (!f) continue;  // unknown members are skipped unconverted
    std::string_view savedStruct = st.structName;
    size_t depth = st.fields.size();
    st.fields.push_back(f->name);
    st.structName = structName<T>();
    f->decode(val, f->ptr, st);
    st.fields.resize(depth);
    st.structName = savedStruct;
  }
}

template <class T>
void decode(const Value& v, T& out, DecodeState& st) {
  using U = T;
  if constexpr (std::is_same_v<U, Value>) {
    out = v;
  } else if constexpr (std::is_same_v<U, const Value*>) {
    out = &v;
  } else if constexpr (IsOptional<U>::value) {
    // A Go pointer (or nil-able slice or map): null makes it nil, anything
    // else is decoded onto the pointee, made first when absent.
    if (v.isNull()) {
      out.reset();
      return;
    }
    using E = typename U::value_type;
    // A nil-able slice or map meeting a value of another kind stays nil.
    if constexpr (IsVector<E>::value) {
      if (!v.isArray()) {
        st.fail(kindName(v), goType<E>());
        return;
      }
    } else if constexpr (IsMap<E>::value) {
      if (!v.isObject()) {
        st.fail(kindName(v), goType<E>());
        return;
      }
    }
    if (!out) out.emplace();
    decode(v, *out, st);
  } else if constexpr (std::is_same_v<U, bool>) {
    if (v.isNull()) return;
    if (!v.isBool()) {
      st.fail(kindName(v), goType<U>());
      return;
    }
    out = v.boolValue();
  } else if constexpr (std::is_integral_v<U>) {
    if (v.isNull()) return;
    if (!v.isNumber()) {
      st.fail(kindName(v), goType<U>());
      return;
    }
    if constexpr (std::is_signed_v<U>) {
      auto n = base::parseInt(v.text());
      if (!n || *n < std::numeric_limits<U>::min() || *n > std::numeric_limits<U>::max()) {
        st.fail("number " + std::string(v.text()), goType<U>());
        return;
      }
      out = static_cast<U>(*n);
    } else {
      auto n = base::parseUint(v.text());
      if (!n || *n > std::numeric_limits<U>::max()) {
        st.fail("number " + std::string(v.text()), goType<U>());
        return;
      }
      out = static_cast<U>(*n);
    }
  } else if constexpr (std::is_floating_point_v<U>) {
    if (v.isNull()) return;
    if (!v.isNumber()) {
      st.fail(kindName(v), goType<U>());
      return;
    }
    std::optional<double> f = base::parseFloat(v.text(), std::is_same_v<U, float> ? 32 : 64);
    if (!f) {
      st.fail("number " + std::string(v.text()), goType<U>());
      return;
    }
    out = static_cast<U>(*f);
  } else if constexpr (std::is_same_v<U, std::string>) {
    if (v.isNull()) return;
    if (!v.isString()) {
      st.fail(kindName(v), goType<U>());
      return;
    }
    out = v.text();
  } else if constexpr (IsVector<U>::value) {
    // Null makes the slice nil; an array is decoded element by element onto
    // the elements already there, then the slice takes the array's length.
    if (v.isNull()) {
      out.clear();
      return;
    }
    if (!v.isArray()) {
      st.fail(kindName(v), goType<U>());
      return;
    }
    const auto& a = v.array();
    if (out.size() > a.size()) out.resize(a.size());
    for (size_t i = 0; i < a.size(); i++) {
      if (i >= out.size()) out.emplace_back();
      decode(a[i], out[i], st);
    }
  } else if constexpr (IsMap<U>::value) {
    // Null makes the map nil; an object adds its members, each decoded onto
    // a fresh value (existing entries stay, repeated keys take the last).
    if (v.isNull()) {
      out.clear();
      return;
    }
    if (!v.isObject()) {
      st.fail(kindName(v), goType<U>());
      return;
    }
    for (const auto& [key, val] : v.object()) {
      typename U::mapped_type elem{};
      decode(val, elem, st);
      out.insert_or_assign(std::string(key), std::move(elem));
    }
  } else {
    static_assert(HasDescribe<U>::value, "json: member type without describe()");
    decodeRecord(v, out, st);
  }
}

// Encoding.
struct EncodeState {
  std::string out;
  std::optional<Error> err;
};

template <class T>
void encodeValue(const T& v, EncodeState& st);

template <class T>
bool isEmpty(const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v.isNull();
  } else if constexpr (std::is_same_v<T, const Value*>) {
    return v == nullptr || v->isNull();
  } else if constexpr (IsOptional<T>::value) {
    if (!v) return true;
    // A nil-able slice or map is empty when it has no elements too.
    if constexpr (IsVector<typename T::value_type>::value || IsMap<typename T::value_type>::value) {
      return v->empty();
    } else {
      return false;
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value || IsMap<T>::value) {
    return v.empty();
  } else {
    return false;  // records are never empty
  }
}

struct FieldEncoder {
  EncodeState& st;
  bool first = true;
  void name(std::string_view) {}
  template <class F>
  void field(std::string_view name, const F& ref, unsigned opts = 0) {
    if ((opts & omitEmpty) && isEmpty(ref)) return;
    st.out += first ? '{' : ',';
    first = false;
    appendQuoted(st.out, name);
    st.out += ':';
    encodeValue(ref, st);
  }
};

template <class T>
void encodeValue(const T& v, EncodeState& st) {
  if constexpr (std::is_same_v<T, Value>) {
    st.out += write(v);
  } else if constexpr (std::is_same_v<T, const Value*>) {
    st.out += v == nullptr ? std::string("null") : write(*v);
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      st.out += "null";
    } else {
      encodeValue(*v, st);
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    st.out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    st.out.append(buf, r.ptr);
  } else if constexpr (std::is_floating_point_v<T>) {
    size_t mark = st.out.size();
    Result<void> r =
        appendFloat(st.out, static_cast<double>(v), std::is_same_v<T, float> ? 32 : 64);
    if (!r) {
      st.out.resize(mark);
      st.out += "null";
      if (!st.err) st.err = r.error();
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    appendQuoted(st.out, v);
  } else if constexpr (IsVector<T>::value) {
    st.out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) st.out += ',';
      first = false;
      encodeValue(e, st);
    }
    st.out += ']';
  } else if constexpr (IsMap<T>::value) {
    st.out += '{';
    bool first = true;
    for (const auto& [k, e] : v) {  // std::map order is ascending byte order
      if (!first) st.out += ',';
      first = false;
      appendQuoted(st.out, k);
      st.out += ':';
      encodeValue(e, st);
    }
    st.out += '}';
  } else {
    static_assert(HasDescribe<T>::value, "json: member type without describe()");
    FieldEncoder enc{st};
    const_cast<T&>(v).describe(enc);  // describe() only hands out references
    if (enc.first) st.out += '{';
    st.out += '}';
  }
}

}  // namespace detail

template <class T>
Result<void> decodeStrict(const Value& v, T& out) {
  detail::DecodeState st;
  detail::decode(v, out, st);
  if (st.first) return *st.first;
  return success();
}

template <class T>
Result<void> decodeStrict(std::string_view text, T& out) {
  Result<Document> v = parse(text);
  if (!v) return v.error();
  return decodeStrict(v->value(), out);
}

template <class T>
void decodeLenient(const Value& v, T& out) {
  // Go's Unmarshal keeps going after a type error and leaves every member
  // that did decode in place; here the error is simply not reported.
  detail::DecodeState st;
  detail::decode(v, out, st);
}

template <class T>
Result<std::string> tryEncode(const T& v) {
  detail::EncodeState st;
  detail::encodeValue(v, st);
  if (st.err) return *st.err;
  return std::move(st.out);
}

template <class T>
Result<std::string> tryEncodeIndent(const T& v, std::string_view indent) {
  Result<std::string> s = tryEncode(v);
  if (!s) return s.error();
  return detail::indentCompact(*s, indent);
}

template <class T>
std::string encode(const T& v) {
  detail::EncodeState st;
  detail::encodeValue(v, st);
  return std::move(st.out);
}

template <class T>
std::string encodeIndent(const T& v, std::string_view indent) {
  return detail::indentCompact(encode(v), indent);
}

template <class T>
Value toValue(const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else {
    Result<Document> r = parse(encode(v));
    return r ? Value(r->value()) : Value();
  }
}

}  // namespace base::json
