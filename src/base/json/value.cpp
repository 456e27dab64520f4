// The document's values.
#include "base/json/value.h"

#include <charconv>
#include <map>
#include <vector>

#include "base/format.h"
#include "base/json/write.h"
#include "base/strconv.h"

namespace base::json {

namespace detail {

// The walks over whole values, with lists of their own rather than
// recursion, so that a value nested kMaxDepth deep needs only a small,
// fixed stack.
class Tree {
 public:
  // Frees what `v` (an array or object) owns, all the way down.
  static void free(Value& v) noexcept {
    // Each owned list found is pushed here, then popped: member names are destroyed, each
    // element's leaves are freed by take, its own lists are pushed, and then the block is deleted.
    // The vector holds only the lists not yet freed, so deep nesting costs heap, not stack.
    std::vector<OwnedList> pending;
    take(v, pending);
    while (!pending.empty()) {
      OwnedList l = pending.back();
      pending.pop_back();
      if (l.members) {
        Member* p = static_cast<Member*>(l.p);
        for (size_t i = 0; i < l.n; i++) {
          // Only the value half of a member goes through take, so the name's Text is destroyed
          // here; the block is raw storage released by operator delete, and no element destructor
          // runs otherwise.
          p[i].first.~Text();
          take(p[i].second, pending);
        }
      } else {
        Value* p = static_cast<Value*>(l.p);
        for (size_t i = 0; i < l.n; i++) take(p[i], pending);
      }
      ::operator delete(l.p);
    }
    // The block `v` pointed at is gone by now; marking it Null means a later destroy or destructor
    // skips it.
    v.kind_ = Value::Kind::Null;
  }

  // Makes `to` (raw storage) a copy of `from` that owns all it holds.
  static void copy(Value* to, const Value& from) {
    // A leaf holds no nested lists, so shape gets no pending list and never needs one.
    if (!from.isArray() && !from.isObject()) {
      shape(to, from, nullptr);
      return;
    }
    // Each pair is an original container and the Null slot that will hold its copy; shape fills
    // one level and queues that level's nested containers, so depth is bounded by this vector
    // rather than the stack.
    std::vector<std::pair<const Value*, Value*>> pending;
    shape(to, from, &pending);
    while (!pending.empty()) {
      auto [f, t] = pending.back();
      pending.pop_back();
      shape(t, *f, &pending);
    }
  }

 private:
  // An owned list whose elements are still to free.
  struct OwnedList {
    void* p;
    uint32_t n;
    bool members;
  };

  // Frees a leaf at once; an owned list goes to `pending`.
  static void take(Value& v, std::vector<OwnedList>& pending) {
    switch (v.kind_) {
      case Value::Kind::Number:
      case Value::Kind::String:
        v.text_.~Text();
        break;
      case Value::Kind::Array:
        // Only a list with a nonzero cap_ is listed for deletion; one with cap_ 0 is left as it
        // is.
        if (v.array_.cap_ != 0) pending.push_back({v.array_.p_, v.array_.n_, false});
        break;
      case Value::Kind::Object:
        if (v.object_.cap_ != 0) pending.push_back({v.object_.p_, v.object_.n_, true});
        break;
      default:
        break;
    }
  }

  // `to` gets `from`'s kind and leaves; its nested arrays and objects are
  // made null and listed in `pending` with their originals.
  static void shape(Value* to, const Value& from,
                    std::vector<std::pair<const Value*, Value*>>* pending) {
    switch (from.kind_) {
      case Value::Kind::Null:
        to->kind_ = Value::Kind::Null;
        break;
      case Value::Kind::Bool:
        to->kind_ = Value::Kind::Bool;
        to->bool_ = from.bool_;
        break;
      case Value::Kind::Number:
      case Value::Kind::String:
        // The Text is built from the view, so the copy owns its own bytes even when `from` lives
        // in a parsed document.
        new (&to->text_) Text(from.text_.view());
        to->kind_ = from.kind_;
        break;
      case Value::Kind::Array: {
        new (&to->array_) Value::Array();
        to->kind_ = Value::Kind::Array;
        const Value::Array& a = from.array_;
        Value::Array& out = to->array_;
        out.reserve(a.size());
        for (size_t i = 0; i < a.size(); i++) {
          // The slot is reserved but unset; n_ is raised as each slot is written, so the list
          // never counts more elements than it holds.
          Value* slot = out.p_ + i;
          out.n_++;
          if (a[i].isArray() || a[i].isObject()) {
            // The slot stays Null until the pending loop reaches it; shape then writes over it
            // without destroying anything.
            slot->kind_ = Value::Kind::Null;
            pending->emplace_back(&a[i], slot);
          } else {
            shape(slot, a[i], pending);
          }
        }
        break;
      }
      case Value::Kind::Object: {
        new (&to->object_) Value::Object();
        to->kind_ = Value::Kind::Object;
        const Value::Object& o = from.object_;
        Value::Object& out = to->object_;
        out.reserve(o.size());
        for (size_t i = 0; i < o.size(); i++) {
          // The member gets its own copy of the name and a Null value that shape fills in place,
          // now or from pending.
          Member* slot = new (out.p_ + i) Member(Text(o[i].first.view()), Value());
          out.n_++;
          const Value& e = o[i].second;
          if (e.isArray() || e.isObject()) {
            pending->emplace_back(&e, &slot->second);
          } else {
            shape(&slot->second, e, pending);
          }
        }
        break;
      }
    }
  }
};

}  // namespace detail

// Tree::copy writes into this object as raw storage, which is what an object under construction
// is.
Value::Value(const Value& o) { detail::Tree::copy(this, o); }

Value& Value::operator=(const Value& o) {
  if (this != &o) {
    // Copying first matters: if `o` is an element of this value, destroying this first would free
    // `o` before it was read.
    Value copy(o);  // o may live inside this value
    this->~Value();
    new (this) Value(std::move(copy));
  }
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    // Moving `o` out first detaches it from this value's tree, so the destroy below cannot free
    // it.
    Value tmp(std::move(o));  // o may live inside this value
    this->~Value();
    new (this) Value(std::move(tmp));
  }
  return *this;
}

void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::Number:
    case Kind::String:
      text_.~Text();
      break;
    case Kind::Array:
      // Nested lists are freed by Tree's loop rather than by recursive destructors; a cap_ of 0
      // means there is no block to free.
      if (array_.cap_ != 0) detail::Tree::free(*this);
      break;
    case Kind::Object:
      if (object_.cap_ != 0) detail::Tree::free(*this);
      break;
    default:
      break;
  }
  kind_ = Kind::Null;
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
  // For another kind, a per-thread scratch list is returned and cleared on every call, so what is
  // added to it never reaches this value and is wiped by the next such call on the thread.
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

Value Value::number(std::string_view literal) {
  // Built as a string, then relabelled, so the literal is stored as it is and never checked.
  Value v(literal);
  v.kind_ = Kind::Number;
  return v;
}

Value Value::number(int64_t n) {
  // Twenty-four bytes hold the longest int64 text, "-9223372036854775808" (twenty characters).
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return number(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

Value Value::numberUnsigned(uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return number(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

Value Value::number(double f) {
  std::string s;
  // appendFloat fails only for NaN and the infinities, which then become null.
  if (!appendFloat(s, f).ok()) return Value();
  return number(std::string_view(s));
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  // The scan runs from the end, so with {"a":1,"a":2} find("a") gives 2.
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
  auto f = base::parseFloat(text_.view());
  if (!f) return numberError(text_.view(), "float64");
  return *f;
}

Result<int64_t> Value::toInt64() const {
  if (kind_ != Kind::Number) return Error("json: value is not a number");
  // A literal that is not an integer in range fails with Go's text, e.g. 1.5 gives "json: cannot
  // unmarshal number 1.5 into Go value of type int64".
  auto n = base::parseInt(text_.view());
  if (!n) return numberError(text_.view(), "int64");
  return *n;
}

bool Value::operator==(const Value& o) const {
  // Pairs still to compare, walked with a list rather than recursion.
  std::vector<std::pair<const Value*, const Value*>> pending{{this, &o}};
  while (!pending.empty()) {
    auto [a, b] = pending.back();
    pending.pop_back();
    // Numbers are compared as text and members in order with duplicates, so 1 and 1.0 differ, and
    // {"a":1,"b":2} differs from {"b":2,"a":1}.
    if (a->kind_ != b->kind_) return false;
    switch (a->kind_) {
      case Kind::Null:
        break;
      case Kind::Bool:
        if (a->bool_ != b->bool_) return false;
        break;
      case Kind::Number:
      case Kind::String:
        if (a->text_.view() != b->text_.view()) return false;
        break;
      case Kind::Array:
        if (a->array_.size() != b->array_.size()) return false;
        for (size_t i = 0; i < a->array_.size(); i++)
          pending.emplace_back(&a->array_[i], &b->array_[i]);
        break;
      case Kind::Object:
        if (a->object_.size() != b->object_.size()) return false;
        for (size_t i = 0; i < a->object_.size(); i++) {
          if (a->object_[i].first.view() != b->object_[i].first.view()) return false;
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
  // Children are pushed in reverse so that popping from the back visits them in document order:
  // for [1,[2],3] the checks run on 1, then 2, then 3.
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
        // Slot pointers are taken from to->object() after the move into `to`, so they point into
        // the list that stays in the result.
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
