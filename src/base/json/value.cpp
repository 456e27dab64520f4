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

namespace {

// How deep the element-wise copy and destruction currently recurse on this
// thread. Beyond kRecurseDepth they go on with a list of their own, so that
// a document nested up to kMaxDepth needs only a small, fixed stack.
thread_local int walkDepth = 0;
constexpr int kRecurseDepth = 48;

struct DepthGuard {
  DepthGuard() { ++walkDepth; }
  ~DepthGuard() { --walkDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

bool Value::hasNestedContainer() const {
  auto nested = [](const Value& c) {
    return (c.isArray() && !c.array_.empty()) || (c.isObject() && !c.object_.empty());
  };
  if (kind_ == Kind::Array) {
    for (const Value& c : array_) {
      if (nested(c)) return true;
    }
  } else if (kind_ == Kind::Object) {
    for (const Member& m : object_) {
      if (nested(m.second)) return true;
    }
  }
  return false;
}

void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::Number:
    case Kind::String:
      text_.~basic_string();
      break;
    case Kind::Array:
    case Kind::Object: {
      DepthGuard depth;
      if (walkDepth > kRecurseDepth && hasNestedContainer()) {
        // Deep: the nested containers move to a list one by one and are
        // destroyed from there, each after its own nested ones moved out.
        std::vector<Value> pending;
        auto detach = [&pending](Value& v) {
          auto take = [&pending](Value& c) {
            if ((c.isArray() && !c.array_.empty()) || (c.isObject() && !c.object_.empty())) {
              pending.push_back(std::move(c));
            }
          };
          if (v.kind_ == Kind::Array) {
            for (Value& c : v.array_) take(c);
          } else if (v.kind_ == Kind::Object) {
            for (Member& m : v.object_) take(m.second);
          }
        };
        detach(*this);
        while (!pending.empty()) {
          Value v = std::move(pending.back());
          pending.pop_back();
          detach(v);
        }
      }
      if (kind_ == Kind::Array) {
        array_.~vector();
      } else {
        object_.~vector();
      }
      break;
    }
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
    case Kind::Object: {
      DepthGuard depth;
      if (walkDepth <= kRecurseDepth || !o.hasNestedContainer()) {
        if (o.kind_ == Kind::Array) {
          new (&array_) Array(o.array_);
        } else {
          new (&object_) Object(o.object_);
        }
        break;
      }
      // Deep: each container is made with null elements first, which a
      // list of pending copies then fills.
      struct Copy {
        const Value* from;
        Value* to;
      };
      std::vector<Copy> pending;
      auto shape = [&pending](const Value& from, Value& to) {
        // `to` is not constructed yet (or is a null value).
        if (from.kind_ == Kind::Array) {
          new (&to.array_) Array(from.array_.size());
          to.kind_ = Kind::Array;
          for (size_t i = 0; i < from.array_.size(); i++)
            pending.push_back({&from.array_[i], &to.array_[i]});
        } else {
          new (&to.object_) Object();
          to.kind_ = Kind::Object;
          to.object_.reserve(from.object_.size());
          for (const Member& m : from.object_) to.object_.emplace_back(m.first, Value());
          for (size_t i = 0; i < from.object_.size(); i++) {
            pending.push_back({&from.object_[i].second, &to.object_[i].second});
          }
        }
      };
      shape(o, *this);
      while (!pending.empty()) {
        Copy c = pending.back();
        pending.pop_back();
        if (c.from->isArray() || c.from->isObject()) {
          shape(*c.from, *c.to);
        } else {
          *c.to = *c.from;
        }
      }
      break;
    }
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
  // Pairs still to compare, walked with a list rather than recursion.
  std::vector<std::pair<const Value*, const Value*>> pending{{this, &o}};
  while (!pending.empty()) {
    auto [a, b] = pending.back();
    pending.pop_back();
    if (a->kind_ != b->kind_) return false;
    switch (a->kind_) {
      case Kind::Null:
        break;
      case Kind::Bool:
        if (a->bool_ != b->bool_) return false;
        break;
      case Kind::Number:
      case Kind::String:
        if (a->text_ != b->text_) return false;
        break;
      case Kind::Array:
        if (a->array_.size() != b->array_.size()) return false;
        for (size_t i = 0; i < a->array_.size(); i++)
          pending.emplace_back(&a->array_[i], &b->array_[i]);
        break;
      case Kind::Object:
        if (a->object_.size() != b->object_.size()) return false;
        for (size_t i = 0; i < a->object_.size(); i++) {
          if (a->object_[i].first != b->object_[i].first) return false;
          pending.emplace_back(&a->object_[i].second, &b->object_[i].second);
        }
        break;
    }
  }
  return true;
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
  // First the numbers, in document order, as Go's decoder meets them (the
  // first that does not convert is the error, even in a member that a
  // later one of the same name replaces).
  std::vector<const Value*> walk{&v};
  while (!walk.empty()) {
    const Value* e = walk.back();
    walk.pop_back();
    if (e->isNumber()) {
      if (!base::parseFloat(e->text())) return numberError(e->text(), "float64");
    } else if (e->isArray()) {
      for (auto it = e->array().rbegin(); it != e->array().rend(); ++it) walk.push_back(&*it);
    } else if (e->isObject()) {
      for (auto it = e->object().rbegin(); it != e->object().rend(); ++it)
        walk.push_back(&it->second);
    }
  }
  // Then the copy, with a list of the values still to convert.
  Value out;
  std::vector<std::pair<const Value*, Value*>> pending{{&v, &out}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    switch (from->kind()) {
      case Value::Kind::Number:
        *to = Value::number(*base::parseFloat(from->text()));
        break;
      case Value::Kind::Array: {
        *to = Value(Value::Array(from->array().size()));
        Value::Array& a = to->array();
        for (size_t i = 0; i < a.size(); i++) pending.emplace_back(&from->array()[i], &a[i]);
        break;
      }
      case Value::Kind::Object: {
        // A map: the last of repeated members, keys in ascending byte order.
        std::map<std::string_view, const Value*> m;
        for (const auto& [k, e] : from->object()) m[k] = &e;
        Value::Object o;
        o.reserve(m.size());
        for (const auto& [k, e] : m) o.emplace_back(std::string(k), Value());
        *to = Value(std::move(o));
        size_t i = 0;
        for (const auto& [k, e] : m) pending.emplace_back(e, &to->object()[i++].second);
        break;
      }
      default:
        *to = *from;
        break;
    }
  }
  return out;
}

}  // namespace base::json
