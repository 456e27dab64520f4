// JSON reading and writing with the rules of Go's encoding/json.
//
// Reading: a document of Values (members in document order, duplicates
// kept, number literals kept as text). Invalid UTF-8 in strings and lone
// surrogate escapes read as U+FFFD; nesting deeper than kMaxDepth is an
// error.
//
// Records describe their members once, and the same description serves the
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
// slice: absent or null is nullopt and encodes as null), json::Value (kept
// raw), and records with describe().
//
// As Go does: null leaves scalars and records as they are and makes lists,
// maps and optionals empty; an array is decoded onto the elements already
// there and then sets the length; an object adds to a map (each member
// onto a fresh value); a repeated member is decoded again on top. A plain
// std::vector or std::map is written as [] or {} when empty (a Go slice or
// map that was made); use std::optional for one that may be nil (null).
// omitEmpty skips false, 0, "", empty lists and maps, nullopt (and an
// optional list or map without elements) and null Values; records are
// never empty. Type errors name the record's C++ type as Go names a
// struct ("json: cannot unmarshal string into Go struct field
// Policy.ml.ml_boost_max of type int64"); callers check prefixes only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace base::json {

inline constexpr int kMaxDepth = 10000;

namespace detail {
class ValueSlots;  // the reader's in-place construction
}  // namespace detail

class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };
  using Member = std::pair<std::string, Value>;
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  Value() {}                                                          // null
  Value(std::nullptr_t) {}                                            // NOLINT
  Value(bool b) : kind_(Kind::Bool), bool_(b) {}                      // NOLINT
  Value(std::string s) : kind_(Kind::String), text_(std::move(s)) {}  // NOLINT
  Value(const char* s) : kind_(Kind::String), text_(s) {}             // NOLINT
  Value(Array a) : kind_(Kind::Array), array_(std::move(a)) {}        // NOLINT
  Value(Object o) : kind_(Kind::Object), object_(std::move(o)) {}     // NOLINT
  Value(const Value& o);
  Value(Value&& o) noexcept;
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value();
  // A number from its JSON literal text (not checked here).
  static Value number(std::string literal);
  static Value number(int64_t n);
  // Any other integer type (an int would otherwise be ambiguous).
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                          !std::is_same_v<I, int64_t>,
                                      int> = 0>
  static Value number(I n) {
    if constexpr (std::is_signed_v<I>) {
      return number(static_cast<int64_t>(n));
    } else {
      return numberUnsigned(static_cast<uint64_t>(n));
    }
  }
  // Go's shortest form; NaN and infinities have no JSON form: null.
  static Value number(double f);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }

  bool boolValue() const { return bool_; }
  // The number's literal text, or the string's (UTF-8, repaired) text;
  // empty for other kinds.
  const std::string& text() const { return hasText() ? text_ : emptyText(); }
  // The elements or members; empty for other kinds (and what is added to
  // the list of another kind is lost).
  const Array& array() const { return kind_ == Kind::Array ? array_ : emptyArray(); }
  Array& array();
  const Object& object() const { return kind_ == Kind::Object ? object_ : emptyObject(); }
  Object& object();

  // The last member named exactly `key` (Go's map decoding keeps the last),
  // or nullptr. Only for objects.
  const Value* find(std::string_view key) const;

  // Number conversions with Go's rules: float64 by strconv.ParseFloat
  // (overflow is an error); int64 only for an integer literal in range.
  Result<double> toFloat64() const;
  Result<int64_t> toInt64() const;

  bool operator==(const Value& o) const;

 private:
  friend class detail::ValueSlots;

  bool hasText() const { return kind_ == Kind::Number || kind_ == Kind::String; }
  static Value numberUnsigned(uint64_t n);
  static const std::string& emptyText();
  static const Array& emptyArray();
  static const Object& emptyObject();
  void destroy() noexcept;
  void copyFrom(const Value& o);
  void moveFrom(Value&& o) noexcept;

  Kind kind_ = Kind::Null;
  bool bool_ = false;
  union {  // by kind_: text_ for numbers and strings, array_, object_
    std::string text_;
    Array array_;
    Object object_;
  };
};

// One value and then only white space (Go's json.Unmarshal).
Result<Value> parse(std::string_view text);
// The first value of a stream (Go's json.Decoder.Decode); `consumed`, when
// given, gets the number of bytes the value took.
Result<Value> parseFirst(std::string_view text, size_t* consumed = nullptr);

// Writing.
std::string write(const Value& v);
std::string writeIndent(const Value& v, std::string_view indent = "  ");
// Appends `s` quoted and escaped as Go's encoder does (HTML-safe).
void appendQuoted(std::string& out, std::string_view s);
// Appends `f` in Go's shortest form as its encoder writes a float64 (or,
// with bitSize 32, a float32); NaN and infinities are an error.
Result<void> appendFloat(std::string& out, double f, int bitSize = 64);

// The value as Go's Unmarshal into an interface{} holds it and Marshal
// writes it back: numbers become float64 (written in the shortest form;
// overflow is an error), objects become maps (the last of repeated members
// wins, keys in ascending byte order).
Result<Value> generic(const Value& v);

// The kind as Go's decoder names it in its errors: "null", "bool",
// "number", "string", "array", "object".
std::string_view kindName(const Value& v);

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

}  // namespace base::json

#include "base/json_bind.h"  // the templates above
