// The document's values.
#include "base/json/value.h"

#include <charconv>
#include <map>

#include "base/format.h"
#include "base/json/write.h"
#include "base/strconv.h"

namespace base::json {

Value::Value(const Value& o) { copyFrom(o); }
Value::Value(Value&& o) noexcept { moveFrom(std::move(o)); }
Value& Value::operator=(const Value& o) {
  if (this != &o) {
    Value copy(o);  // o may live inside this value
    destroy();
    moveFrom(std::move(copy));
  }
  return *this;
}
Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    Value tmp(std::move(o));  // o may live inside this value
    destroy();
    moveFrom(std::move(tmp));
  }
  return *this;
}
Value::~Value() { destroy(); }

void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::Number:
    case Kind::String:
      text_.~basic_string();
      break;
    case Kind::Array:
      array_.~vector();
      break;
    case Kind::Object:
      object_.~vector();
      break;
    default:
      break;
  }
  kind_ = Kind::Null;
  bool_ = false;
}

void Value::copyFrom(const Value& o) {
  switch (o.kind_) {
    case Kind::Number:
    case Kind::String:
      new (&text_) std::string(o.text_);
      break;
    case Kind::Array:
      new (&array_) Array(o.array_);
      break;
    case Kind::Object:
      new (&object_) Object(o.object_);
      break;
    default:
      break;
  }
  kind_ = o.kind_;
  bool_ = o.bool_;
}

void Value::moveFrom(Value&& o) noexcept {
  switch (o.kind_) {
    case Kind::Number:
    case Kind::String:
      new (&text_) std::string(std::move(o.text_));
      break;
    case Kind::Array:
      new (&array_) Array(std::move(o.array_));
      break;
    case Kind::Object:
      new (&object_) Object(std::move(o.object_));
      break;
    default:
      break;
  }
  kind_ = o.kind_;
  bool_ = o.bool_;
}

const std::string& Value::emptyText() {
  static const std::string empty;
  return empty;
}
const Value::Array& Value::emptyArray() {
  static const Array empty;
  return empty;
}
const Value::Object& Value::emptyObject() {
  static const Object empty;
  return empty;
}

Value::Array& Value::array() {
  if (kind_ == Kind::Array) return array_;
  thread_local Array scratch;
  scratch.clear();
  return scratch;
}

Value::Object& Value::object() {
  if (kind_ == Kind::Object) return object_;
  thread_local Object scratch;
  scratch.clear();
  return scratch;
}

Value Value::number(std::string literal) {
  Value v(std::move(literal));
  v.kind_ = Kind::Number;
  return v;
}

Value Value::number(int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return number(std::string(buf, r.ptr));
}

Value Value::numberUnsigned(uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return number(std::string(buf, r.ptr));
}

Value Value::number(double f) {
  std::string s;
  if (!appendFloat(s, f).ok()) return Value();
  return number(std::move(s));
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (auto it = object_.rbegin(); it != object_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

namespace {

Error numberError(std::string_view literal, std::string_view type) {
  return Error(
      base::format("json: cannot unmarshal number %s into Go value of type %s", literal, type));
}

}  // namespace

Result<double> Value::toFloat64() const {
  if (kind_ != Kind::Number) return Error("json: value is not a number");
  auto f = base::parseFloat(text_);
  if (!f) return numberError(text_, "float64");
  return *f;
}

Result<int64_t> Value::toInt64() const {
  if (kind_ != Kind::Number) return Error("json: value is not a number");
  auto n = base::parseInt(text_);
  if (!n) return numberError(text_, "int64");
  return *n;
}

bool Value::operator==(const Value& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return bool_ == o.bool_;
    case Kind::Number:
    case Kind::String:
      return text_ == o.text_;
    case Kind::Array:
      return array_ == o.array_;
    case Kind::Object:
      return object_ == o.object_;
  }
  return false;
}

std::string_view kindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return "bool";
    case Value::Kind::Number:
      return "number";
    case Value::Kind::String:
      return "string";
    case Value::Kind::Array:
      return "array";
    case Value::Kind::Object:
      return "object";
  }
  return "value";
}

// Go's generic values

Result<Value> generic(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Number: {
      auto f = base::parseFloat(v.text());
      if (!f) return numberError(v.text(), "float64");
      return Value::number(*f);
    }
    case Value::Kind::Array: {
      Value::Array a;
      a.reserve(v.array().size());
      for (const auto& e : v.array()) {
        auto g = generic(e);
        if (!g) return g.error();
        a.push_back(std::move(*g));
      }
      return Value(std::move(a));
    }
    case Value::Kind::Object: {
      std::map<std::string, Value> m;
      for (const auto& [k, e] : v.object()) {
        auto g = generic(e);
        if (!g) return g.error();
        m[k] = std::move(*g);
      }
      Value::Object o;
      o.reserve(m.size());
      for (auto& [k, e] : m) o.emplace_back(k, std::move(e));
      return Value(std::move(o));
    }
    default:
      return v;
  }
}

}  // namespace base::json
