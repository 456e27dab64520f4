// The storage behind the JSON document of value.h: the arena a parsed
// document lives in, the texts (owned, or views into an arena) and the
// lists of elements and members. Only the JSON code itself names these
// types; everyone else reaches them as Value::Array, Value::Object and
// Member.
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
#include <utility>

namespace base::json {

class Value;

namespace detail {

class Builder;  // the reader's construction in an arena
class Tree;     // the walks over whole values (copy, free)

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
  friend class Builder;
  friend class Tree;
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
  friend class json::Value;
  friend class Builder;
  friend class Tree;

  // Owned storage for at least `n` elements; a view (elements in an arena,
  // which own nothing) turns into owned storage holding the same bytes.
  void grow(size_t n);
  void release() noexcept;

  T* p_ = nullptr;
  uint32_t n_ = 0;
  uint32_t cap_ = 0;  // 0 with elements: a view into an arena
};

// Aborts: a list cannot hold more than 2^32 - 1 elements.
[[noreturn]] void listTooLong();

template <class T>
void List<T>::grow(size_t n) {
  size_t want = n;
  if (cap_ != 0 && want < size_t{cap_} * 2) want = size_t{cap_} * 2;
  if (want < 4) want = 4;
  if (want > UINT32_MAX) {
    if (n > UINT32_MAX) listTooLong();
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

}  // namespace detail

}  // namespace base::json
