// The JSON document: Values with members in document order, duplicates
// kept, number literals kept as text.
#pragma once

#include <cstdint>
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
  // Whether an element or member is an array or object with elements.
  bool hasNestedContainer() const;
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

// The value as Go's Unmarshal into an interface{} holds it and Marshal
// writes it back: numbers become float64 (written in the shortest form;
// overflow is an error), objects become maps (the last of repeated members
// wins, keys in ascending byte order).
Result<Value> generic(const Value& v);

// The kind as Go's decoder names it in its errors: "null", "bool",
// "number", "string", "array", "object".
std::string_view kindName(const Value& v);

}  // namespace base::json
