// Printf-style formatting with Go's fmt verbs and rules.
//
// Verbs: %s %d %x %X (with width, zero padding and "-" flag: %08X, %-10s),
// %v, %q, %f with precision (%.2f, %.3f), %.Ns (at most N runes), %% and %w
// (an Error's message; with errorf the error is kept as the cause).
// %v prints bools as true/false, integers in decimal, floats as Go's %v
// (shortest digits, 'g' style: an exponent when it is below -4 or at least
// 6, so 1e+06 and 1e-05 but 123456 and 0.0001),
// strings unchanged, Errors as their message, Durations in Go's String form,
// lists as "[a b]" and maps as "map[k:v k2:v2]" with keys sorted.
// %q quotes like strconv.Quote (\xNN for invalid bytes, \u/\U for
// non-printable runes); applied to a list it quotes each element.
// A verb without its argument prints "%!v(MISSING)", an extra argument
// "%!(EXTRA type=value)", and a verb that does not fit its argument
// "%!d(string=x)", as Go does. %w in format() (not errorf) prints the
// error's message.
//
// For log lines (formatLogArgsTo) every argument is written escaped, so that
// outside text cannot end a line or start a forged one: a C0 control byte
// as \n, \r, \t or \xNN, DEL as \x7f, each byte of invalid UTF-8 as \xNN,
// and the C1 controls (U+0080 to U+009F: NEL, CSI, ...) and the separators
// U+2028 and U+2029 as \u0085, \u009b, \u2028 and so on. Backslashes and
// other valid UTF-8 are kept; the format's own text is kept as it is; a
// TrustedText argument is written as it is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/strconv.h"  // quote() for callers of %q-like texts
#include "base/time.h"

namespace base {

// Text that the agent made itself and that a log line writes unescaped,
// line ends included: a crash stack, a line the PDF worker's own log already
// escaped, a JSON text from base's writer.
struct TrustedText {
  std::string_view text;
};

// A type-erased view of one formatting argument. Lists and maps are
// converted element by element.
class FormatArg {
 public:
  enum class Kind { Bool, Int, Uint, Float, String, Error, Duration, List, Map, Nil };

  FormatArg() : kind_(Kind::Nil) {}
  FormatArg(bool v) : kind_(Kind::Bool), i_(v) {}  // NOLINT
  template <class T,
            std::enable_if_t<
                std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::Int), i_(static_cast<int64_t>(v)) {}  // NOLINT
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          std::is_unsigned_v<T>,
                                      int> = 0>
  FormatArg(T v) : kind_(Kind::Uint), u_(static_cast<uint64_t>(v)) {}            // NOLINT
  FormatArg(double v) : kind_(Kind::Float), f_(v) {}                             // NOLINT
  FormatArg(float v) : kind_(Kind::Float), f_(v), float32_(true) {}              // NOLINT
  FormatArg(std::string_view v) : kind_(Kind::String), s_(v) {}                  // NOLINT
  FormatArg(const std::string& v) : kind_(Kind::String), s_(v) {}                // NOLINT
  FormatArg(const char* v) : kind_(Kind::String), s_(v) {}                       // NOLINT
  FormatArg(TrustedText v) : kind_(Kind::String), trusted_(true), s_(v.text) {}  // NOLINT
  // Other pointers would silently print as a bool.
  template <class T, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>, int> = 0>
  FormatArg(T*) = delete;
  FormatArg(const Error& v) : kind_(Kind::Error), s_(v.message()), err_(&v) {}  // NOLINT
  FormatArg(Duration v) : kind_(Kind::Duration), i_(v.count()) {}               // NOLINT
  template <class T>
  FormatArg(const std::vector<T>& v) : kind_(Kind::List) {  // NOLINT
    for (const auto& e : v) items_.emplace_back(e);
  }
  // A std::map, or another map kept in ascending key order that names its
  // key_type and mapped_type.
  template <class M, class = typename M::key_type, class = typename M::mapped_type>
  FormatArg(const M& m) : kind_(Kind::Map) {  // NOLINT
    for (const auto& [k, v] : m) {
      items_.emplace_back(k);
      items_.emplace_back(v);
    }
  }

  Kind kind() const { return kind_; }
  int64_t intValue() const { return i_; }
  uint64_t uintValue() const { return u_; }
  double floatValue() const { return f_; }
  bool isFloat32() const { return float32_; }
  std::string_view stringValue() const { return s_; }
  // A TrustedText: log lines write it unescaped.
  bool isTrusted() const { return trusted_; }
  const Error* errorValue() const { return err_; }
  // List: the elements; Map: keys and values alternating, keys ascending.
  const std::vector<FormatArg>& items() const { return items_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  bool float32_ = false;
  bool trusted_ = false;
  std::string_view s_;
  const Error* err_ = nullptr;
  std::vector<FormatArg> items_;
};

// Formats `fmt` with `args`; the returned Error* (when non-null) is the
// first Error argument that a %w consumed.
std::string formatArgs(std::string_view fmt, const FormatArg* args, size_t count,
                       const Error** wrapped = nullptr);

// Appends the formatted text to `out` (no allocation when it has room).
void formatArgsTo(std::string& out, std::string_view fmt, const FormatArg* args, size_t count,
                  const Error** wrapped = nullptr);

// As formatArgsTo, for a log line: each argument but a TrustedText is
// escaped as the top of this file says.
void formatLogArgsTo(std::string& out, std::string_view fmt, const FormatArg* args, size_t count);

// Escapes out[from:] in place for a log line (see the top of this file);
// costs one scan when there is nothing to escape.
void escapeLogText(std::string& out, size_t from);

// For a JSON text written as a log line: the C1 controls and the line and
// paragraph separators in out[from:] as \u escapes, as the log line escape
// writes them; the JSON's value stays the same.
void escapeLogJSONText(std::string& out, size_t from);

// A text cut short ends with "...(N bytes cut)", N the bytes left out.
// logCutPoint is how many of the first bytes of `s` to keep so that they
// and the marker fit in `limit` (all of s when it fits; never inside a
// UTF-8 sequence); appendCutMarker writes the marker.
size_t logCutPoint(std::string_view s, size_t limit);
void appendCutMarker(std::string& out, size_t cutBytes);
// Cuts out[from:] to at most `limit` bytes, the marker included.
void cutLogText(std::string& out, size_t from, size_t limit);

template <class... Args>
void appendFormat(std::string& out, std::string_view fmt, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg()};
  formatArgsTo(out, fmt, list, sizeof...(Args));
}

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg()};
  return formatArgs(fmt, list, sizeof...(Args));
}

// Go's fmt.Errorf: the formatted message, wrapping the error that %w names.
template <class... Args>
Error errorf(std::string_view fmt, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg()};
  const Error* wrapped = nullptr;
  std::string msg = formatArgs(fmt, list, sizeof...(Args), &wrapped);
  return wrapped ? Error::wrapping(std::move(msg), *wrapped) : Error(std::move(msg));
}

}  // namespace base
