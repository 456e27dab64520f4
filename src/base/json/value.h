// The JSON document: Values with members in document order, duplicates
// kept, number literals kept as text.
//
// A Value built in code owns its strings, elements and members on the heap.
// A document read by parse() lives in one arena (a list of large blocks,
// freed at once with the Document) and is reached only through const
// references; a copy of any part of it is an ordinary Value that owns its
// storage, so nothing taken out of a document depends on the document.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "base/result.h"

namespace base::json {

inline constexpr int kMaxDepth = 10000;

namespace detail {

// One block list, freed at once: the storage of a document. A block of
// moderate size is kept per thread for the next document.
class Arena {
 public:
  Arena() = default;
  Arena(Arena&& o) noexcept : head_(o.head_), cur_(o.cur_), end_(o.end_) {
    o.head_ = nullptr;
    o.cur_ = o.end_ = nullptr;
  }
  Arena& operator=(Arena&& o) noexcept {
    if (this != &o) {
      release();
      head_ = o.head_;
      cur_ = o.cur_;
      end_ = o.end_;
      o.head_ = nullptr;
      o.cur_ = o.end_ = nullptr;
    }
    return *this;
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { release(); }

  // `n` bytes aligned for any of the document's types; the first request
  // of a fresh arena may name a larger `hint` for its first block.
  void* allocate(size_t n, size_t hint = 0) {
    n = (n + 7) & ~size_t{7};
    if (static_cast<size_t>(end_ - cur_) < n) addBlock(n, hint);
    void* p = cur_;
    cur_ += n;
    return p;
  }
  // Frees every block but keeps one for the next use.
  void reset();
  // The bytes the blocks hold.
  size_t reserved() const;

 private:
  struct Block {
    Block* next;
    size_t size;  // of the whole block, this header included
  };
  void addBlock(size_t n, size_t hint);
  void release() noexcept;

  Block* head_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace detail

class Value;
struct Member;
class Document;

namespace detail {
class Builder;  // the reader's construction in an arena
class Tree;     // the walks over whole values (copy, free)
}  // namespace detail

// A text of the document (a string, a number literal or a member name):
// owned, or a view into a document's arena.
class Text {
 public:
  Text() = default;
  Text(std::string_view s) { assign(s); }                    // NOLINT
  Text(const char* s) : Text(std::string_view(s)) {}         // NOLINT
  Text(const std::string& s) : Text(std::string_view(s)) {}  // NOLINT
  Text(const Text& o) { assign(o.view()); }
  Text(Text&& o) noexcept : p_(o.p_), n_(o.n_) {
    o.p_ = nullptr;
    o.n_ = 0;
  }
  Text& operator=(const Text& o) {
    if (this != &o) {
      Text copy(o);
      swap(copy);
    }
    return *this;
  }
  Text& operator=(Text&& o) noexcept {
    Text tmp(std::move(o));
    swap(tmp);
    return *this;
  }
  ~Text() {
    if (n_ & kOwned) ::operator delete(const_cast<char*>(p_));
  }

  const char* data() const { return p_ == nullptr ? "" : p_; }
  size_t size() const { return n_ & ~kOwned; }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return std::string_view(data(), size()); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  explicit operator std::string() const { return str(); }

  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Text& a, std::string_view b) {
    return a.view() <=> b;
  }

 private:
  friend class detail::Builder;
  friend class detail::Tree;
  static constexpr size_t kOwned = size_t{1} << (sizeof(size_t) * 8 - 1);

  // A view of `n` bytes at `p`, which outlive it (the arena's).
  static Text borrowed(const char* p, size_t n) {
    Text s;
    s.p_ = p;
    s.n_ = n;
    return s;
  }
  void assign(std::string_view s);
  void swap(Text& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
  }

  const char* p_ = nullptr;
  size_t n_ = 0;  // the length; the top bit set when p_ is owned
};

// The elements of an array (List<Value>) or the members of an object
// (List<Member>): a vector of its own, so that a document's lists can live
// in its arena. Elements move by their bytes (Values and Members hold no
// pointer to themselves).
template <class T>
class List {
 public:
  using value_type = T;
  using size_type = size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<T*>;
  using const_reverse_iterator = std::reverse_iterator<const T*>;

  List() = default;
  explicit List(size_t n) {
    reserve(n);
    for (size_t i = 0; i < n; i++) new (p_ + i) T();
    n_ = static_cast<uint32_t>(n);
  }
  List(std::initializer_list<T> init) {
    reserve(init.size());
    for (const T& e : init) new (p_ + n_++) T(e);
  }
  List(const List& o) {
    reserve(o.size());
    for (const T& e : o) new (p_ + n_++) T(e);
  }
  List(List&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) {
    o.p_ = nullptr;
    o.n_ = o.cap_ = 0;
  }
  List& operator=(const List& o) {
    if (this != &o) {
      List copy(o);
      swap(copy);
    }
    return *this;
  }
  List& operator=(List&& o) noexcept {
    List tmp(std::move(o));
    swap(tmp);
    return *this;
  }
  ~List() { release(); }

  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  size_t capacity() const { return cap_; }
  T* data() { return p_; }
  const T* data() const { return p_; }
  T* begin() { return p_; }
  T* end() { return p_ + n_; }
  const T* begin() const { return p_; }
  const T* end() const { return p_ + n_; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  T& operator[](size_t i) { return p_[i]; }
  const T& operator[](size_t i) const { return p_[i]; }
  T& front() { return p_[0]; }
  const T& front() const { return p_[0]; }
  T& back() { return p_[n_ - 1]; }
  const T& back() const { return p_[n_ - 1]; }

  void reserve(size_t n) {
    if (n > cap_ || (cap_ == 0 && p_ != nullptr)) grow(n > n_ ? n : n_);
  }
  template <class... A>
  T& emplace_back(A&&... args) {
    if (n_ >= cap_) grow(size_t{n_} + 1);
    T* slot = new (p_ + n_) T(std::forward<A>(args)...);
    n_++;
    return *slot;
  }
  void push_back(const T& e) {
    if (n_ >= cap_) {
      T copy(e);  // e may be an element of this list
      emplace_back(std::move(copy));
    } else {
      emplace_back(e);
    }
  }
  void push_back(T&& e) {
    if (n_ >= cap_) {
      T tmp(std::move(e));
      emplace_back(std::move(tmp));
    } else {
      emplace_back(std::move(e));
    }
  }
  void pop_back() {
    if (cap_ == 0) grow(n_);  // a view: own the elements first
    p_[n_ - 1].~T();
    n_--;
  }
  T* insert(const T* pos, T e) {
    size_t at = static_cast<size_t>(pos - p_);
    if (n_ >= cap_) grow(size_t{n_} + 1);
    std::memmove(static_cast<void*>(p_ + at + 1), static_cast<const void*>(p_ + at),
                 (n_ - at) * sizeof(T));
    new (p_ + at) T(std::move(e));
    n_++;
    return p_ + at;
  }
  T* erase(const T* pos) { return erase(pos, pos + 1); }
  T* erase(const T* first, const T* last) {
    size_t at = static_cast<size_t>(first - p_), count = static_cast<size_t>(last - first);
    if (count == 0) return p_ + at;
    if (cap_ == 0) grow(n_);  // a view: own the elements first
    for (size_t i = at; i < at + count; i++) p_[i].~T();
    std::memmove(static_cast<void*>(p_ + at), static_cast<const void*>(p_ + at + count),
                 (n_ - at - count) * sizeof(T));
    n_ -= static_cast<uint32_t>(count);
    return p_ + at;
  }
  void clear() {
    if (cap_ == 0) {
      p_ = nullptr;
      n_ = 0;
      return;
    }
    for (size_t i = 0; i < n_; i++) p_[i].~T();
    n_ = 0;
  }

  void swap(List& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    std::swap(cap_, o.cap_);
  }

 private:
  friend class Value;
  friend class detail::Builder;
  friend class detail::Tree;

  // Owned storage for at least `n` elements; a view (elements in an arena,
  // which own nothing) turns into owned storage holding the same bytes.
  void grow(size_t n);
  void release() noexcept;

  T* p_ = nullptr;
  uint32_t n_ = 0;
  uint32_t cap_ = 0;  // 0 with elements: a view into an arena
};

class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };
  using Member = json::Member;
  using Array = List<Value>;
  using Object = List<json::Member>;

  Value() {}                                                                      // null
  Value(std::nullptr_t) {}                                                        // NOLINT
  Value(bool b) : kind_(Kind::Bool) { bool_ = b; }                                // NOLINT
  Value(std::string_view s) : kind_(Kind::String) { new (&text_) Text(s); }       // NOLINT
  Value(const std::string& s) : Value(std::string_view(s)) {}                     // NOLINT
  Value(const char* s) : Value(std::string_view(s)) {}                            // NOLINT
  Value(Array a) : kind_(Kind::Array) { new (&array_) Array(std::move(a)); }      // NOLINT
  Value(Object o) : kind_(Kind::Object) { new (&object_) Object(std::move(o)); }  // NOLINT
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
    Text text_;
    Array array_;
    Object object_;
    bool bool_;
  };
  Kind kind_ = Kind::Null;
};

struct Member {
  Member() = default;
  Member(Text name, Value value) : first(std::move(name)), second(std::move(value)) {}

  Text first;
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

 private:
  friend class detail::Builder;

  Value root_;
  detail::Arena arena_;
};

// The value as Go's Unmarshal into an interface{} holds it and Marshal
// writes it back: numbers become float64 (written in the shortest form;
// overflow is an error), objects become maps (the last of repeated members
// wins, keys in ascending byte order).
Result<Value> generic(const Value& v);

// The kind as Go's decoder names it in its errors: "null", "bool",
// "number", "string", "array", "object".
std::string_view kindName(const Value& v);

// ---- List ----

namespace detail {
[[noreturn]] void listTooLong();
}  // namespace detail

template <class T>
void List<T>::grow(size_t n) {
  size_t want = n;
  if (cap_ != 0 && want < size_t{cap_} * 2) want = size_t{cap_} * 2;
  if (want < 4) want = 4;
  if (want > UINT32_MAX) {
    if (n > UINT32_MAX) detail::listTooLong();
    want = UINT32_MAX;
  }
  T* p = static_cast<T*>(::operator new(want * sizeof(T)));
  if (n_ > 0) std::memcpy(static_cast<void*>(p), static_cast<const void*>(p_), n_ * sizeof(T));
  if (cap_ != 0) ::operator delete(p_);
  p_ = p;
  cap_ = static_cast<uint32_t>(want);
}

template <class T>
void List<T>::release() noexcept {
  if (cap_ == 0) return;  // empty, or a view into an arena
  for (size_t i = 0; i < n_; i++) p_[i].~T();
  ::operator delete(p_);
  p_ = nullptr;
  n_ = cap_ = 0;
}

}  // namespace base::json
