#include "pdf/worker/record_codec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "pdf/worker/protocol.h"

namespace pdf::worker {

namespace {

// Counts the fields a record lists.
struct FieldCounter {
  int64_t n = 0;
  template <class T>
  void field(std::string_view, const T&) {
    ++n;
  }
};

// A record that lists its fields (parsed.h).
template <class T>
concept Described = requires(T& r, FieldCounter& c) {
  r.describe(c);
};

// Visits the fields of a record that is only read: describe() hands out
// its members and changes none of them.
template <Described R, class V>
void describeRead(const R& r, V& v) {
  const_cast<R&>(r).describe(v);
}

// Hands `f` each field of a record with its number in the encoding: its
// place in the record's list.
template <class F, bool kRead>
struct NumberedFields {
  F& f;
  int64_t next = 0;
  template <class T>
  void field(std::string_view, T& member) {
    if constexpr (kRead) {
      f(next++, std::as_const(member));
    } else {
      f(next++, member);
    }
  }
};

template <class F>
void forEachField(const ParsedPDF& r, F&& f) {
  NumberedFields<F, true> v{f};
  describeRead(r, v);
}
template <class F>
void forEachField(ParsedPDF& r, F&& f) {
  NumberedFields<F, false> v{f};
  r.describe(v);
}

int64_t fieldCount() {
  static const int64_t n = [] {
    FieldCounter c;
    describeRead(ParsedPDF{}, c);
    return c.n;
  }();
  return n;
}

template <class Writer>
struct Encoder {
  Writer& w;
  bool& whole;

  template <class T>
  void field(std::string_view, const T& member) {
    (*this)(member);
  }
  void operator()(const std::string& s) { w.text(s); }
  // A shared name goes as its text, as a name of its own would.
  void operator()(const std::shared_ptr<const std::string>& s) {
    w.text(s ? std::string_view(*s) : std::string_view());
  }
  // An image's file stays in the worker: the result is then not whole.
  void operator()(const std::shared_ptr<const ImageFile>& f) {
    if (f && !f->empty()) whole = false;
  }
  void operator()(int64_t v) { w.integer(v); }
  void operator()(bool b) { w.integer(b ? 1 : 0); }
  void operator()(const std::optional<base::Error>& e) {
    w.integer(e ? 1 : 0);
    if (e) w.text(e->message()).integer(static_cast<int64_t>(e->code()));
  }
  template <class T>
  void operator()(const std::vector<T>& list) {
    w.integer(static_cast<int64_t>(list.size()));
    for (const T& x : list) (*this)(x);
  }
  template <Described T>
  void operator()(const T& rec) {
    describeRead(rec, *this);
  }
};

struct Decoder {
  FrameReader& r;
  bool ok = true;
  std::shared_ptr<const std::string> lastName{};

  template <class T>
  void field(std::string_view, T& member) {
    (*this)(member);
  }
  void operator()(std::string& s) { ok = ok && r.text(s); }
  // A name equal to the one before shares its copy.
  void operator()(std::shared_ptr<const std::string>& s) {
    std::string t;
    ok = ok && r.text(t);
    if (!lastName || *lastName != t) lastName = std::make_shared<const std::string>(std::move(t));
    s = lastName;
  }
  // Not carried: an image arrives without its file.
  void operator()(std::shared_ptr<const ImageFile>& f) { f.reset(); }
  void operator()(int64_t& v) { ok = ok && r.integer(v); }
  void operator()(bool& b) {
    int64_t v = 0;
    ok = ok && r.integer(v);
    b = v != 0;
  }
  void operator()(std::optional<base::Error>& e) {
    int64_t present = 0, code = 0;
    std::string message;
    ok = ok && r.integer(present);
    if (!ok || present == 0) {
      e.reset();
      return;
    }
    ok = r.text(message) && r.integer(code);
    // A number that names no condition is kept as none: the message stays.
    if (code < 0 || code > static_cast<int64_t>(base::kLastCode)) code = 0;
    e = base::Error(std::move(message), static_cast<base::Code>(code));
  }
  template <class T>
  void operator()(std::vector<T>& list) {
    int64_t n = 0;
    // Every element takes at least one 8-byte field.
    ok = ok && r.integer(n) && n >= 0 && static_cast<uint64_t>(n) <= r.remaining() / 8;
    list.clear();
    for (int64_t i = 0; ok && i < n; ++i) {
      T x{};
      (*this)(x);
      list.push_back(std::move(x));
    }
  }
  template <Described T>
  void operator()(T& rec) {
    rec.describe(*this);
  }
};

// A fingerprint of a field's content (an image's file by its identity).
struct Hasher {
  uint64_t h = 0x6a09e667f3bcc908ull;

  void mix(uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
  template <class T>
  void field(std::string_view, const T& member) {
    (*this)(member);
  }
  void operator()(const std::string& s) {
    mix(s.size());
    mix(std::hash<std::string_view>{}(s));
  }
  // A shared name by its identity, as an image's file.
  void operator()(const std::shared_ptr<const std::string>& s) {
    mix(reinterpret_cast<uintptr_t>(s.get()));
  }
  void operator()(const std::shared_ptr<const ImageFile>& f) {
    mix(reinterpret_cast<uintptr_t>(f.get()));
  }
  void operator()(int64_t v) { mix(static_cast<uint64_t>(v)); }
  void operator()(bool b) { mix(b ? 1 : 2); }
  void operator()(const std::optional<base::Error>& e) {
    mix(e ? 1 : 0);
    if (e) {
      (*this)(e->message());
      mix(static_cast<uint64_t>(e->code()));
    }
  }
  template <class T>
  void operator()(const std::vector<T>& list) {
    mix(list.size());
    for (const T& x : list) (*this)(x);
  }
  template <Described T>
  void operator()(const T& rec) {
    describeRead(rec, *this);
  }
};

template <class T>
uint64_t fingerprint(const T& field) {
  Hasher h;
  h(field);
  return h.h;
}

}  // namespace

// Writes fields to an output in pieces: small fields gathered up to
// kPiece, a long text handed over as it is, so that a large result is
// never held whole.
class PieceWriter {
 public:
  using ChangesOut = RecordChanges::ChangesOut;
  explicit PieceWriter(const ChangesOut& out) : out_(out) {}
  PieceWriter& integer(int64_t v) {
    FieldWriter f;
    f.integer(v);
    put(f.bytes());
    return *this;
  }
  PieceWriter& text(std::string_view s) {
    integer(static_cast<int64_t>(s.size()));
    put(s);
    return *this;
  }
  base::Result<void> finish() {
    flush();
    if (failed_) return *failed_;
    return base::success();
  }

 private:
  static constexpr size_t kPiece = 1u << 20;
  void put(std::string_view bytes) {
    if (failed_) return;
    if (buf_.size() + bytes.size() > kPiece) flush();
    if (bytes.size() >= kPiece) {
      hand(bytes);
    } else {
      buf_.append(bytes);
    }
  }
  void flush() {
    if (!buf_.empty()) hand(buf_);
    buf_.clear();
  }
  void hand(std::string_view bytes) {
    if (failed_) return;
    if (auto r = out_(bytes); !r) failed_ = r.error();
  }

  const ChangesOut& out_;
  std::string buf_;
  std::optional<base::Error> failed_;
};

std::string RecordChanges::take(const ParsedPDF& rec, bool& whole) {
  std::string out;
  (void)takeInto(rec, whole, [&](std::string_view bytes) -> base::Result<void> {
    out.append(bytes);
    return base::success();
  });
  return out;
}

base::Result<void> RecordChanges::takeInto(const ParsedPDF& rec, bool& whole,
                                           const ChangesOut& out) {
  whole = true;
  if (fingerprints_.empty()) {
    static const ParsedPDF empty;
    forEachField(empty,
                 [&](int64_t, const auto& field) { fingerprints_.push_back(fingerprint(field)); });
  }
  // The fields that changed first, for their count, which comes before them.
  std::vector<bool> changed(fingerprints_.size(), false);
  int64_t count = 0;
  forEachField(rec, [&](int64_t id, const auto& field) {
    const uint64_t fp = fingerprint(field);
    if (fp == fingerprints_[static_cast<size_t>(id)]) return;
    fingerprints_[static_cast<size_t>(id)] = fp;
    changed[static_cast<size_t>(id)] = true;
    ++count;
  });
  PieceWriter w(out);
  w.integer(count);
  Encoder<PieceWriter> encode{w, whole};
  forEachField(rec, [&](int64_t id, const auto& field) {
    if (!changed[static_cast<size_t>(id)]) return;
    w.integer(id);
    encode(field);
  });
  return w.finish();
}

base::Result<void> applyChanges(std::string_view encoded, ParsedPDF& rec) {
  FrameReader r(encoded);
  int64_t count = 0;
  const int64_t fields = fieldCount();
  if (!r.integer(count) || count < 0 || count > fields) {
    return base::Error("malformed stage result");
  }
  for (int64_t i = 0; i < count; ++i) {
    int64_t id = -1;
    if (!r.integer(id) || id < 0 || id >= fields) return base::Error("malformed stage result");
    Decoder decode{r};
    forEachField(rec, [&](int64_t fid, auto& field) {
      if (fid == id) decode(field);
    });
    if (!decode.ok) return base::Error("malformed stage result");
  }
  if (!r.done()) return base::Error("malformed stage result");
  return base::success();
}

std::string encodeStageResults(const std::map<std::string, std::string>& results) {
  FieldWriter w;
  w.integer(static_cast<int64_t>(results.size()));
  for (const auto& [label, result] : results) w.text(label).text(result);
  return w.take();
}

base::Result<std::map<std::string, std::string>> decodeStageResults(std::string_view bytes) {
  FrameReader r(bytes);
  int64_t n = 0;
  if (!r.integer(n) || n < 0 || static_cast<uint64_t>(n) > r.remaining() / 16) {
    return base::Error("malformed stage results");
  }
  std::map<std::string, std::string> out;
  for (int64_t i = 0; i < n; ++i) {
    std::string label, result;
    if (!r.text(label) || !r.text(result)) return base::Error("malformed stage results");
    out[std::move(label)] = std::move(result);
  }
  if (!r.done()) return base::Error("malformed stage results");
  return out;
}

}  // namespace pdf::worker
