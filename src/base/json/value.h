// The JSON document: Values with members in document order, duplicates
// kept, number literals kept as text.
//
// A Value built in code owns its strings, elements and members on the heap.
// A document read by parse() lives in one arena (a list of large blocks,
// freed at once with the Document) and is reached only through const
// references; a copy of any part of it is an ordinary Value that owns its
// storage, so nothing taken out of a document depends on the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "base/json/detail/storage.h"
#include "base/result.h"

namespace base::json {

inline constexpr int kMaxDepth = 10000;

struct Member;

class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };
  using Member = json::Member;
  using Array = detail::List<Value>;
  using Object = detail::List<json::Member>;

  Value() {}                                                                         // null
  Value(std::nullptr_t) {}                                                           // NOLINT
  Value(bool b) : kind_(Kind::Bool) { bool_ = b; }                                   // NOLINT
  Value(std::string_view s) : kind_(Kind::String) { new (&text_) detail::Text(s); }  // NOLINT
  Value(const std::string& s) : Value(std::string_view(s)) {}                        // NOLINT
  Value(const char* s) : Value(std::string_view(s)) {}                               // NOLINT
  Value(Array a) : kind_(Kind::Array) { new (&array_) Array(std::move(a)); }         // NOLINT
  Value(Object o) : kind_(Kind::Object) { new (&object_) Object(std::move(o)); }     // NOLINT
  Value(const Value& o);
  Value(Value&& o) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&o), sizeof(Value));
    o.kind_ = Kind::Null;
  }
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value() {
    if (kind_ != Kind::Null && kind_ != Kind::Bool) destroy();
  }
  // A number from its JSON literal text (not checked here).
  static Value number(std::string_view literal);
  static Value number(const std::string& literal) { return number(std::string_view(literal)); }
  static Value number(const char* literal) { return number(std::string_view(literal)); }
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

  bool boolValue() const { return kind_ == Kind::Bool && bool_; }
  // The number's literal text, or the string's (UTF-8, repaired) text;
  // empty for other kinds.
  std::string_view text() const { return hasText() ? text_.view() : std::string_view(); }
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
  friend class detail::Builder;
  friend class detail::Tree;
  friend class Document;

  bool hasText() const { return kind_ == Kind::Number || kind_ == Kind::String; }
  static Value numberUnsigned(uint64_t n);
  static const Array& emptyArray();
  static const Object& emptyObject();
  void destroy() noexcept;

  union {  // by kind_: text_ for numbers and strings, array_, object_, bool_
    detail::Text text_;
    Array array_;
    Object object_;
    bool bool_;
  };
  Kind kind_ = Kind::Null;
};

struct Member {
  Member() = default;
  Member(detail::Text name, Value value) : first(std::move(name)), second(std::move(value)) {}

  detail::Text first;
  Value second;
};

// A document read by parse(): its root value and the arena that holds it.
// The values are reached only as const; copying one out gives a Value of
// its own.
class Document {
 public:
  Document() = default;
  Document(Document&& o) noexcept = default;
  Document& operator=(Document&& o) noexcept = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const Value& value() const { return root_; }
  operator const Value&() const { return root_; }  // NOLINT

  Value::Kind kind() const { return root_.kind(); }
  bool isNull() const { return root_.isNull(); }
  bool isBool() const { return root_.isBool(); }
  bool isNumber() const { return root_.isNumber(); }
  bool isString() const { return root_.isString(); }
  bool isArray() const { return root_.isArray(); }
  bool isObject() const { return root_.isObject(); }
  bool boolValue() const { return root_.boolValue(); }
  std::string_view text() const { return root_.text(); }
  const Value::Array& array() const { return root_.array(); }
  const Value::Object& object() const { return root_.object(); }
  const Value* find(std::string_view key) const { return root_.find(key); }
  Result<double> toFloat64() const { return root_.toFloat64(); }
  Result<int64_t> toInt64() const { return root_.toInt64(); }
  bool operator==(const Value& o) const { return root_ == o; }
  bool operator==(const Document& o) const { return root_ == o.root_; }
  // The bytes the document's arena holds (its blocks, used or not).
  size_t arenaBytes() const { return arena_.reserved(); }
  // Whether a number of the document may lie beyond the float64 range: one
  // with an exponent or of kLongNumber bytes or more (fewer digits stay
  // below the largest double). True unless parse() read the document.
  static constexpr size_t kLongNumber = 300;
  bool mayHoldHugeNumbers() const { return scaledNumbers_; }

 private:
  friend class detail::Builder;

  Value root_;
  detail::Arena arena_;
  bool scaledNumbers_ = true;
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
