/*
 * Implements printf-style formatting with Go's fmt verbs. Printer::run walks the format, copies
 * literal text, and parses the flags, width and precision of each '%' directive. It hands each
 * argument to printTop, which dispatches by kind to the fmt* writers; they all append to one
 * shared output string. The Flags in f_ are reset for each directive, and some writers change a
 * flag for one call and then restore it. For log lines each untrusted argument's output is escaped
 * after it is written, and unused arguments are listed after the text. The cut and JSON-escape
 * helpers rewrite an output string from a given offset on.
 */
#include "base/format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/strconv.h"
#include "base/strings.h"

namespace base {

namespace {

// Digits by value, with index 16 holding the letter of the 0x prefix, so digits[16] writes x or X
// to match the case of the digits.
constexpr char kLowerHex[] = "0123456789abcdefx";
constexpr char kUpperHex[] = "0123456789ABCDEFX";

// A fixed buffer with the few string operations the float writers use.
struct CharBuf {
  // The caller must give p room for every byte written; n counts the bytes written so far.
  char* p;
  size_t n = 0;
  void push_back(char c) { p[n++] = c; }
  void append(const char* s, size_t k) {
    std::memcpy(p + n, s, k);
    n += k;
  }
  void append(const char* s, const char* e) { append(s, static_cast<size_t>(e - s)); }
};

const char* typeName(const FormatArg& a);

// The type name of a list or map comes from its first element, or its first key and value; an
// empty one reads as interface {}. Example: a map from strings to ints gives map[string]int.
std::string listTypeName(const FormatArg& a) {
  if (a.kind() == FormatArg::Kind::List) {
    return std::string("[]") + (a.items().empty() ? "interface {}" : typeName(a.items()[0]));
  }
  std::string n = "map[";
  if (a.items().empty()) return n + "interface {}]interface {}";
  n += typeName(a.items()[0]);
  n += "]";
  n += typeName(a.items()[1]);
  return n;
}

// Names shown in %!verb(type=value) and EXTRA messages; an Error that has a cause takes the
// wrapping type's name.
const char* typeName(const FormatArg& a) {
  switch (a.kind()) {
    case FormatArg::Kind::Bool:
      return "bool";
    case FormatArg::Kind::Int:
      return "int";
    case FormatArg::Kind::Uint:
      return "uint";
    case FormatArg::Kind::Float:
      return a.isFloat32() ? "float32" : "float64";
    case FormatArg::Kind::String:
      return "string";
    case FormatArg::Kind::Error:
      return (a.errorValue() && a.errorValue()->cause()) ? "*fmt.wrapError" : "*errors.errorString";
    case FormatArg::Kind::Duration:
      return "time.Duration";
    case FormatArg::Kind::List:
      return "[]";
    case FormatArg::Kind::Map:
      return "map";
    case FormatArg::Kind::Nil:
      return "<nil>";
  }
  return "?";
}

// The flags of one directive. plusV and sharpV hold a + or # moved off %v, so the writers see them
// as %+v or %#v; wid and prec count only when widPresent and precPresent are set.
struct Flags {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  bool plusV = false, sharpV = false;
  bool widPresent = false, precPresent = false;
  int wid = 0, prec = 0;
};

// Appends one formatted text to out_. When wrapped_ is not null, it receives the first Error that
// a %w consumes; escape_ makes each untrusted argument escaped for a log line.
class Printer {
 public:
  Printer(std::string& out, const Error** wrapped, bool escape = false)
      : out_(out), wrapped_(wrapped), escape_(escape) {}

  void run(std::string_view fmt, const FormatArg* args, size_t count);

 private:
  // Whether `a` printed with `verb` can hold no byte a log line escapes:
  // booleans, numbers and durations (but an integer's %c is its rune).
  static bool plainByKind(const FormatArg& a, char32_t verb) {
    switch (a.kind()) {
      case FormatArg::Kind::Bool:
      case FormatArg::Kind::Float:
      case FormatArg::Kind::Duration:
      case FormatArg::Kind::Nil:
        return true;
      case FormatArg::Kind::Int:
      case FormatArg::Kind::Uint:
        return verb != 'c';
      default:
        return false;
    }
  }
  // One argument of the format, escaped when this is a log line.
  void printTop(const FormatArg& a, char32_t verb) {
    // A TrustedText, or a kind whose output cannot hold a byte to escape, skips the escape scan.
    if (!escape_ || a.isTrusted() || plainByKind(a, verb)) {
      printArg(a, verb);
      return;
    }
    // Only the bytes this argument appended, from start on, are escaped; the format's literal text
    // before them stays as it is.
    const size_t start = out_.size();
    printArg(a, verb);
    escapeLogText(out_, start);
  }
  void printArg(const FormatArg& a, char32_t verb);
  void badVerb(const FormatArg& a, char32_t verb);
  // "type=value" as bad verbs and extra arguments show an argument.
  void typedValue(const FormatArg& a);
  // Pads with '0' only when the 0 flag is set; callers that must not zero-pad clear f_.zero around
  // the call.
  void writePadding(int n) {
    if (n <= 0) return;
    out_.append(static_cast<size_t>(n), f_.zero ? '0' : ' ');
  }
  // The width counts runes, not bytes, and padding goes on the left, or on the right with '-'.
  // Example: %5s of "é" (two bytes, one rune) adds four spaces.
  void pad(std::string_view s) {
    if (!f_.widPresent || f_.wid == 0) {
      out_.append(s);
      return;
    }
    int width = f_.wid - static_cast<int>(runeCount(s));
    if (!f_.minus) {
      writePadding(width);
      out_.append(s);
    } else {
      out_.append(s);
      writePadding(width);
    }
  }
  void padNoZero(std::string_view s) {
    bool z = f_.zero;
    f_.zero = false;
    pad(s);
    f_.zero = z;
  }
  // Keeps at most prec runes, each rune that decodeRune reads counting once. Example: %.2s of
  // "héllo" counts h and é, then returns at the 'l' with the first three bytes.
  std::string_view truncate(std::string_view s) const {
    if (!f_.precPresent) return s;
    int n = f_.prec;
    for (size_t i = 0; i < s.size();) {
      if (--n < 0) return s.substr(0, i);
      size_t w = 1;
      if (static_cast<unsigned char>(s[i]) >= 0x80) decodeRune(s, i, w);
      i += w;
    }
    return s;
  }
  void fmtBool(const FormatArg& a, bool v, char32_t verb) {
    if (verb == 't' || verb == 'v') {
      pad(v ? "true" : "false");
    } else {
      badVerb(a, verb);
    }
  }
  void fmtInteger(uint64_t u, int base, bool isSigned, char32_t verb, const char* digits);
  void fmtInt(const FormatArg& a, uint64_t u, bool isSigned, char32_t verb);
  void fmtC(uint64_t c);
  void fmtQc(uint64_t c);
  void fmtUnicode(uint64_t u);
  void fmtFloat(const FormatArg& a, char32_t verb);
  void fmtFloatWith(double v, bool f32, char verb, int prec);
  void fmtString(const FormatArg& a, std::string_view s, char32_t verb);
  void fmtSbx(std::string_view s, const char* digits);
  void fmtQ(std::string_view s);

  std::string& out_;
  const Error** wrapped_;
  bool escape_;
  Flags f_;
  bool wrappedTaken_ = false;
};

void Printer::fmtInteger(uint64_t u, int base, bool isSigned, char32_t verb, const char* digits) {
  // The sign comes from the bit pattern, and 0 - u gives the magnitude by unsigned wraparound,
  // which also covers the most negative value (2^63).
  bool negative = isSigned && static_cast<int64_t>(u) < 0;
  if (negative) u = 0 - u;
  int prec = 0;
  if (f_.precPresent) {
    prec = f_.prec;
    // %.0d of zero prints no digits, only the width, in spaces.
    if (prec == 0 && u == 0) {
      bool z = f_.zero;
      f_.zero = false;
      writePadding(f_.wid);
      f_.zero = z;
      return;
    }
  } else if (f_.zero && f_.widPresent) {
    prec = f_.wid;
    if (negative || f_.plus || f_.space) --prec;
  }
  char small[72];
  std::string big;
  char* buf = small;
  int len = static_cast<int>(sizeof small);
  // 72 bytes hold 64 binary digits plus a prefix and a sign; a larger precision gets a heap buffer
  // of prec + 8 bytes.
  if (prec + 8 > len) {
    big.resize(static_cast<size_t>(prec) + 8);
    buf = big.data();
    len = static_cast<int>(big.size());
  }
  int i = len;
  switch (base) {
    case 10:
      while (u >= 10) {
        buf[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
      }
      break;
    case 16:
      while (u >= 16) {
        buf[--i] = digits[u & 0xF];
        u >>= 4;
      }
      break;
    case 8:
      while (u >= 8) {
        buf[--i] = static_cast<char>('0' + (u & 7));
        u >>= 3;
      }
      break;
    case 2:
      while (u >= 2) {
        buf[--i] = static_cast<char>('0' + (u & 1));
        u >>= 1;
      }
      break;
  }
  // u is now below the base, so digits[u] gives the last digit in every base, since '0' to '9'
  // lead both tables.
  buf[--i] = digits[u];
  while (i > 0 && prec > len - i) buf[--i] = '0';
  if (f_.sharp) {
    switch (base) {
      case 2:
        buf[--i] = 'b';
        buf[--i] = '0';
        break;
      case 8:
        // Octal # adds a leading 0 only when the digits do not already start with one.
        if (buf[i] != '0') buf[--i] = '0';
        break;
      case 16:
        buf[--i] = digits[16];
        buf[--i] = '0';
        break;
    }
  }
  // %O always carries the 0o prefix, whatever the # flag says.
  if (verb == 'O') {
    buf[--i] = 'o';
    buf[--i] = '0';
  }
  if (negative)
    buf[--i] = '-';
  else if (f_.plus)
    buf[--i] = '+';
  else if (f_.space)
    buf[--i] = ' ';
  // Any zeros were already written as digits, so the rest of the width is spaces.
  padNoZero(std::string_view(buf + i, static_cast<size_t>(len - i)));
}

void Printer::fmtC(uint64_t c) {
  // Values past the last code point print as the replacement character.
  char32_t r = c > 0x10FFFF ? kReplacementChar : static_cast<char32_t>(c);
  std::string s;
  appendRune(s, r);
  pad(s);
}

void Printer::fmtQc(uint64_t c) {
  char32_t r = c > 0x10FFFF ? kReplacementChar : static_cast<char32_t>(c);
  // Surrogate halves cannot be encoded in UTF-8, so they also become the replacement character.
  if (r >= 0xD800 && r <= 0xDFFF) r = kReplacementChar;
  std::string s;
  s.push_back('\'');
  // %#q writes a printable rune as it is, unless it is the quote itself; otherwise the rune is
  // escaped, in ASCII only when + is set.
  if (f_.sharp && isPrint(r) && r != '\'') {
    appendRune(s, r);
  } else {
    appendQuotedRune(s, r, '\'', f_.plus);
  }
  s.push_back('\'');
  pad(s);
}

// Writes U+ and upper-case hex, at least four digits or the precision when larger. Example: %U of
// 0x41 gives U+0041, and %#U gives U+0041 'A'.
void Printer::fmtUnicode(uint64_t u) {
  std::string s = "U+";
  char hex[20];
  int n = 0;
  uint64_t v = u;
  do {
    hex[n++] = kUpperHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  int prec = f_.precPresent && f_.prec > 4 ? f_.prec : 4;
  for (int i = n; i < prec; ++i) s.push_back('0');
  while (n > 0) s.push_back(hex[--n]);
  if (f_.sharp && u <= 0x10FFFF && isPrint(static_cast<char32_t>(u))) {
    s += " '";
    appendRune(s, static_cast<char32_t>(u));
    s.push_back('\'');
  }
  padNoZero(s);
}

void Printer::fmtInt(const FormatArg& a, uint64_t u, bool isSigned, char32_t verb) {
  switch (verb) {
    case 'v':
      // %#v of an unsigned integer prints in hex with 0x; sharp is forced on for this call only.
      if (f_.sharpV && !isSigned) {
        bool s = f_.sharp;
        f_.sharp = true;
        fmtInteger(u, 16, false, verb, kLowerHex);
        f_.sharp = s;
      } else {
        fmtInteger(u, 10, isSigned, verb, kLowerHex);
      }
      return;
    case 'd':
      fmtInteger(u, 10, isSigned, verb, kLowerHex);
      return;
    case 'b':
      fmtInteger(u, 2, isSigned, verb, kLowerHex);
      return;
    case 'o':
    case 'O':
      fmtInteger(u, 8, isSigned, verb, kLowerHex);
      return;
    case 'x':
      fmtInteger(u, 16, isSigned, verb, kLowerHex);
      return;
    case 'X':
      fmtInteger(u, 16, isSigned, verb, kUpperHex);
      return;
    case 'c':
      fmtC(u);
      return;
    case 'q':
      fmtQc(u);
      return;
    case 'U':
      fmtUnicode(u);
      return;
    default:
      badVerb(a, verb);
      return;
  }
}

// Writes the number with an explicit sign ('+' when positive) into a buffer, then uses the flags
// to keep, replace or drop that sign and to pad. A negative prec asks for the shortest digits.
void Printer::fmtFloatWith(double v, bool f32, char verb, int prec) {
  if (f_.precPresent) prec = f_.prec;
  // The number with an explicit sign in front.
  char stack[512];
  std::string heap;
  CharBuf b{stack};
  if (std::isnan(v)) {
    // NaN also gets a '+', so every case below finds a sign at index 0.
    b.append("+NaN", 4);
  } else if (std::isinf(v)) {
    b.append(v > 0 ? "+Inf" : "-Inf", 4);
  } else {
    // signbit sees the minus of negative zero, so -0.0 prints as -0.
    bool neg = std::signbit(v);
    double a = neg ? -v : v;
    b.push_back(neg ? '-' : '+');
    // OR-ing with 0x20 lowers an ASCII letter, so F, E and G become f, e and g.
    char lower = static_cast<char>(verb | 0x20);
    char e = (verb == 'E' || verb == 'G') ? 'E' : 'e';
    if (prec < 0) {
      std::string shortest;
      // Shortest digits that read back the same, in g style, at the argument's bit size.
      appendFloat(shortest, a, e == 'E' ? 'G' : 'g', f32 ? 32 : 64);
      b.append(shortest.data(), shortest.size());
    } else {
      // Room for the 309 integer digits of the largest double, the
      // precision and the exponent.
      size_t need = static_cast<size_t>(prec) + 400;
      // On the move to the heap, the sign already in stack[0] is written again at heap[0], and b.n
      // stays 1.
      if (need > sizeof stack) {
        heap.resize(need);
        b.p = heap.data();
        b.p[0] = neg ? '-' : '+';
      }
      std::chars_format cf = lower == 'f'   ? std::chars_format::fixed
                             : lower == 'e' ? std::chars_format::scientific
                                            : std::chars_format::general;
      // A %g precision of zero is taken as one significant digit.
      int p = (lower == 'g' && prec == 0) ? 1 : prec;
      char* first = b.p + b.n;
      char* last = b.p + need;
      auto r = f32 ? std::to_chars(first, last, static_cast<float>(a), cf, p)
                   : std::to_chars(first, last, a, cf, p);
      // to_chars writes a lower-case e; %E and %G turn it upper case in place.
      if (e == 'E') {
        for (char* c = first; c < r.ptr; ++c) {
          if (*c == 'e') *c = 'E';
        }
      }
      b.n = static_cast<size_t>(r.ptr - b.p);
    }
  }
  // The space flag puts a space in place of a '+' unless + is also set.
  if (f_.space && b.p[0] == '+' && !f_.plus) b.p[0] = ' ';
  std::string_view num(b.p, b.n);
  // Infinities and NaN are never zero-padded, and NaN drops its sign unless + or space asks for
  // one. Example: %f of NaN prints NaN, %+f prints +NaN.
  if (num[1] == 'I' || num[1] == 'N') {
    if (num[1] == 'N' && !f_.space && !f_.plus) num.remove_prefix(1);
    padNoZero(num);
    return;
  }
  // A sign that shows stays in front of the zero padding. Example: %08.2f of -3.5 writes '-',
  // three zeros, then 3.50, giving -0003.50.
  if (f_.plus || num[0] != '+') {
    if (f_.zero && f_.widPresent && f_.wid > static_cast<int>(num.size())) {
      out_.push_back(num[0]);
      writePadding(f_.wid - static_cast<int>(num.size()));
      out_.append(num.substr(1));
      return;
    }
    pad(num);
    return;
  }
  // Otherwise the '+' is dropped and the rest is padded as the flags say.
  pad(num.substr(1));
}

void Printer::fmtFloat(const FormatArg& a, char32_t verb) {
  double v = a.floatValue();
  bool f32 = a.isFloat32();
  // %v and %g print shortest digits; %f, %F, %e and %E default to precision 6, and %F prints as
  // %f.
  switch (verb) {
    case 'v':
      fmtFloatWith(v, f32, 'g', -1);
      return;
    case 'g':
    case 'G':
      fmtFloatWith(v, f32, static_cast<char>(verb), -1);
      return;
    case 'f':
    case 'F':
      fmtFloatWith(v, f32, 'f', 6);
      return;
    case 'e':
    case 'E':
      fmtFloatWith(v, f32, static_cast<char>(verb), 6);
      return;
    default:
      badVerb(a, verb);
      return;
  }
}

// Hex of the bytes, with the precision limiting how many. The width is computed first, so padding
// can come before or after. Example: % #x of "ab" gives 0x61 0x62: width 4, doubled to 8, plus 1
// for the space.
void Printer::fmtSbx(std::string_view s, const char* digits) {
  int length = static_cast<int>(s.size());
  if (f_.precPresent && f_.prec < length) length = f_.prec;
  int width = 2 * length;
  if (width > 0) {
    if (f_.space) {
      if (f_.sharp) width *= 2;
      width += length - 1;
    } else if (f_.sharp) {
      width += 2;
    }
  } else {
    // No bytes to print: the width alone becomes padding.
    if (f_.widPresent) writePadding(f_.wid);
    return;
  }
  if (f_.widPresent && f_.wid > width && !f_.minus) writePadding(f_.wid - width);
  if (f_.sharp) {
    out_.push_back('0');
    out_.push_back(digits[16]);
  }
  for (int i = 0; i < length; ++i) {
    if (f_.space && i > 0) {
      out_.push_back(' ');
      if (f_.sharp) {
        out_.push_back('0');
        out_.push_back(digits[16]);
      }
    }
    unsigned char c = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
    out_.push_back(digits[c >> 4]);
    out_.push_back(digits[c & 0xF]);
  }
  if (f_.widPresent && f_.wid > width && f_.minus) writePadding(f_.wid - width);
}

void Printer::fmtQ(std::string_view s) {
  s = truncate(s);
  // Without a width or #, the quoted text goes straight into out_; otherwise it is built apart so
  // it can be padded or backquoted.
  if (!f_.widPresent && !f_.sharp) {
    f_.plus ? appendQuoteASCII(out_, s) : appendQuote(out_, s);
    return;
  }
  std::string q;
  // %#q uses backquotes when canBackquote accepts the text, leaving it unescaped.
  if (f_.sharp && canBackquote(s)) {
    q.reserve(s.size() + 2);
    q.push_back('`');
    q.append(s);
    q.push_back('`');
  } else {
    q.reserve(s.size() + 2);
    f_.plus ? appendQuoteASCII(q, s) : appendQuote(q, s);
  }
  pad(q);
}

void Printer::fmtString(const FormatArg& a, std::string_view s, char32_t verb) {
  switch (verb) {
    case 'v':
      if (f_.sharpV) {
        fmtQ(s);
        return;
      }
      pad(truncate(s));
      return;
    case 's':
      pad(truncate(s));
      return;
    case 'x':
      fmtSbx(s, kLowerHex);
      return;
    case 'X':
      fmtSbx(s, kUpperHex);
      return;
    case 'q':
      fmtQ(s);
      return;
    default:
      badVerb(a, verb);
      return;
  }
}

// Example: %d of the string x gives %!d(string=x).
void Printer::badVerb(const FormatArg& a, char32_t verb) {
  out_ += "%!";
  appendRune(out_, verb);
  out_.push_back('(');
  typedValue(a);
  out_.push_back(')');
}

// The value is written as %v under the flags in f_ at the time of the call.
void Printer::typedValue(const FormatArg& a) {
  if (a.kind() == FormatArg::Kind::Nil) {
    out_ += "<nil>";
    return;
  }
  if (a.kind() == FormatArg::Kind::List || a.kind() == FormatArg::Kind::Map) {
    out_ += listTypeName(a);
  } else {
    out_ += typeName(a);
  }
  out_.push_back('=');
  printArg(a, 'v');
}

void Printer::printArg(const FormatArg& a, char32_t verb) {
  switch (a.kind()) {
    case FormatArg::Kind::Nil:
      if (verb == 'v' || verb == 'T') {
        pad("<nil>");
      } else {
        badVerb(a, verb);
      }
      return;
    case FormatArg::Kind::Bool:
      fmtBool(a, a.intValue() != 0, verb);
      return;
    case FormatArg::Kind::Int:
      fmtInt(a, static_cast<uint64_t>(a.intValue()), true, verb);
      return;
    case FormatArg::Kind::Uint:
      fmtInt(a, a.uintValue(), false, verb);
      return;
    case FormatArg::Kind::Float:
      fmtFloat(a, verb);
      return;
    case FormatArg::Kind::String:
      fmtString(a, a.stringValue(), verb);
      return;
    case FormatArg::Kind::Error:
      if (verb == 'w') {
        // Only the first %w fills *wrapped_; every %w prints the error as %v.
        if (wrapped_ != nullptr && !wrappedTaken_) {
          *wrapped_ = a.errorValue();
          wrappedTaken_ = true;
        }
        verb = 'v';
      }
      if (verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q') {
        fmtString(a, a.stringValue(), verb);
      } else {
        // Go prints the error value's fields: &{message}.
        out_ += "&{";
        // Other verbs apply to the message as a string. Example: %d gives &{%!d(string=msg)}.
        FormatArg msg(a.stringValue());
        printArg(msg, verb);
        out_.push_back('}');
      }
      return;
    case FormatArg::Kind::Duration:
      // String verbs print the duration's text form; other verbs treat its count as a signed
      // integer.
      if (verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q') {
        char buf[32];
        size_t n = Duration(a.intValue()).writeTo(buf);
        fmtString(a, std::string_view(buf, n), verb);
      } else {
        fmtInt(a, static_cast<uint64_t>(a.intValue()), true, verb);
      }
      return;
    case FormatArg::Kind::List: {
      // Every element gets the same verb and flags, separated by spaces.
      out_.push_back('[');
      bool first = true;
      for (const FormatArg& e : a.items()) {
        if (!first) out_.push_back(' ');
        first = false;
        printArg(e, verb);
      }
      out_.push_back(']');
      return;
    }
    case FormatArg::Kind::Map: {
      out_ += "map[";
      const auto& items = a.items();
      // Items alternate key and value; an odd trailing item is skipped.
      for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (i > 0) out_.push_back(' ');
        printArg(items[i], verb);
        out_.push_back(':');
        printArg(items[i + 1], verb);
      }
      out_.push_back(']');
      return;
    }
  }
}

// The bound for widths and precisions, written or taken from an argument.
bool tooLarge(int x) { return x > 1000000 || x < -1000000; }

// Parses a decimal number at fmt[i]; false when there is none.
bool parseNum(std::string_view fmt, size_t& i, int& num) {
  num = 0;
  bool isNum = false;
  while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
    // Checked before each digit is added, so num stays far inside int; on overflow the rest of the
    // format is skipped and run reports %!(NOVERB).
    if (tooLarge(num)) {
      i = fmt.size();
      num = 0;
      return false;
    }
    num = num * 10 + (fmt[i] - '0');
    isNum = true;
    ++i;
  }
  return isNum;
}

// A '*' width or precision argument: an integer within Go's limits.
bool intFromArg(const FormatArg* args, size_t count, size_t& argNum, int& num) {
  // Consumes one argument whenever any is left, even when it is not a usable integer; num is 0 on
  // failure.
  num = 0;
  bool ok = false;
  if (argNum < count) {
    const FormatArg& a = args[argNum];
    if (a.kind() == FormatArg::Kind::Int) {
      int64_t v = a.intValue();
      if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
        num = static_cast<int>(v);
        ok = true;
      }
    } else if (a.kind() == FormatArg::Kind::Uint) {
      uint64_t v = a.uintValue();
      if (v <= static_cast<uint64_t>(std::numeric_limits<int>::max())) {
        num = static_cast<int>(v);
        ok = true;
      }
    }
    // Values beyond one million either way are refused, as for a written number.
    if (tooLarge(num)) {
      num = 0;
      ok = false;
    }
    ++argNum;
  }
  return ok;
}

void Printer::run(std::string_view fmt, const FormatArg* args, size_t count) {
  size_t argNum = 0;
  const size_t end = fmt.size();
  size_t i = 0;
  while (i < end) {
    size_t lasti = i;
    // memchr finds the next '%', so each literal run is copied with one append.
    const void* pct = std::memchr(fmt.data() + i, '%', end - i);
    i = pct != nullptr ? static_cast<size_t>(static_cast<const char*>(pct) - fmt.data()) : end;
    if (i > lasti) out_.append(fmt.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;  // the '%'
    f_ = Flags{};
    bool simple = false;
    for (; i < end; ++i) {
      char c = fmt[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        // A 0 after - is ignored, since left alignment cannot pad with zeros.
        f_.zero = !f_.minus;
      } else if (c == '+') {
        f_.plus = true;
      } else if (c == '-') {
        f_.minus = true;
        f_.zero = false;
      } else if (c == ' ') {
        f_.space = true;
      } else {
        // A lower-case ASCII verb right after the flags, with an argument left, prints without any
        // width or precision parsing; every other byte takes the full path.
        if (c >= 'a' && c <= 'z' && argNum < count) {
          if (c == 'v') {
            // # and + on %v move to sharpV and plusV, so the writers treat them as %#v and %+v
            // rather than as # and +.
            f_.sharpV = f_.sharp;
            f_.sharp = false;
            f_.plusV = f_.plus;
            f_.plus = false;
          }
          printTop(args[argNum++], static_cast<char32_t>(c));
          ++i;
          simple = true;
        }
        break;
      }
    }
    if (simple) continue;

    // Width.
    if (i < end && fmt[i] == '*') {
      ++i;
      f_.widPresent = intFromArg(args, count, argNum, f_.wid);
      if (!f_.widPresent) out_ += "%!(BADWIDTH)";
      // A negative * width means left alignment at its absolute value. Example: %*d with -5 and 42
      // gives 42 and three spaces.
      if (f_.wid < 0) {
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
    } else {
      f_.widPresent = parseNum(fmt, i, f_.wid);
    }
    // Precision.
    if (i + 1 < end && fmt[i] == '.') {
      ++i;
      if (i < end && fmt[i] == '*') {
        ++i;
        f_.precPresent = intFromArg(args, count, argNum, f_.prec);
        // A negative * precision counts as no precision and reports BADPREC.
        if (f_.prec < 0) {
          f_.prec = 0;
          f_.precPresent = false;
        }
        if (!f_.precPresent) out_ += "%!(BADPREC)";
      } else {
        f_.precPresent = parseNum(fmt, i, f_.prec);
        // A '.' with no digits means precision 0, so %.f prints no decimals.
        if (!f_.precPresent) {
          f_.prec = 0;
          f_.precPresent = true;
        }
      }
    }
    if (i >= end) {
      out_ += "%!(NOVERB)";
      break;
    }
    char32_t verb = static_cast<unsigned char>(fmt[i]);
    size_t size = 1;
    // A multibyte verb is decoded whole, so %!é(MISSING) keeps it intact.
    if (verb >= 0x80) verb = decodeRune(fmt, i, size);
    i += size;
    // %% consumes no argument.
    if (verb == '%') {
      out_.push_back('%');
    } else if (argNum >= count) {
      out_ += "%!";
      appendRune(out_, verb);
      out_ += "(MISSING)";
    } else {
      if (verb == 'v') {
        f_.sharpV = f_.sharp;
        f_.sharp = false;
        f_.plusV = f_.plus;
        f_.plus = false;
      }
      printTop(args[argNum++], verb);
    }
  }
  // Unused arguments are listed as type=value with fresh flags; in a log line each untrusted one
  // is escaped as it is written.
  if (argNum < count) {
    f_ = Flags{};
    out_ += "%!(EXTRA ";
    for (size_t k = argNum; k < count; ++k) {
      if (k > argNum) out_ += ", ";
      const size_t start = out_.size();
      typedValue(args[k]);
      if (escape_ && !args[k].isTrusted()) escapeLogText(out_, start);
    }
    out_.push_back(')');
  }
}

// The runes a log line writes as \uXXXX: the C1 controls (NEL and CSI among
// them) and the line and paragraph separators, which a viewer or terminal
// may take for a line end or an escape.
bool escapedRune(char32_t r) { return (r >= 0x80 && r <= 0x9f) || r == 0x2028 || r == 0x2029; }

void appendRuneEscape(std::string& out, char32_t r) {
  out += "\\u";
  // Always four hex digits, which covers every rune escapedRune picks.
  for (int shift = 12; shift >= 0; shift -= 4) out += kLowerHex[(r >> shift) & 0xF];
}

// The end of the run at s[i:] that a log line writes as it is: printable
// ASCII and valid UTF-8 but the escaped runes. Printable ASCII goes eight
// bytes at a time.
size_t logPlainEnd(std::string_view s, size_t i) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const size_t n = s.size();
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t x;
      std::memcpy(&x, s.data() + i, 8);
      // del has a zero byte exactly where x has 0x7f.
      const uint64_t del = x ^ (kOnes * 0x7f);
      // The high bit of each byte at or above 0x80, below 0x20 or equal to
      // 0x7f. A borrow runs only upwards, so the lowest marked byte is one.
      const uint64_t marked = (x | ((x - kOnes * 0x20) & ~x) | ((del - kOnes) & ~del)) & kHigh;
      if (marked == 0) {
        i += 8;
        continue;
      }
      // On little-endian machines the lowest marked byte is the first in memory, so the scan jumps
      // to it; otherwise the byte loop below starts at i.
      if constexpr (std::endian::native == std::endian::little) {
        i += static_cast<size_t>(std::countr_zero(marked)) / 8;
      }
    }
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7f) {
      ++i;
      continue;
    }
    if (b < 0x80) return i;
    size_t w = 1;
    const char32_t r = decodeRune(s, i, w);
    if (w == 1 || escapedRune(r)) return i;  // invalid UTF-8, or a rune escaped
    i += w;
  }
  return n;
}

}  // namespace

// Keeps the plain prefix in place and rebuilds, in tail, only the text from the first byte that
// needs escaping. s views out, so out is changed only after the loop ends.
void escapeLogText(std::string& out, size_t from) {
  const std::string_view s(out);
  size_t i = logPlainEnd(s, from);
  if (i == s.size()) return;
  const size_t first = i;
  std::string tail;
  tail.reserve(s.size() - first + 8);
  while (i < s.size()) {
    const size_t j = logPlainEnd(s, i);
    tail.append(s.substr(i, j - i));
    if (j == s.size()) break;
    const unsigned char b = static_cast<unsigned char>(s[j]);
    // A valid multibyte sequence that stops a run is an escaped rune; an invalid byte falls
    // through to \xNN.
    if (b >= 0x80) {
      size_t w = 1;
      const char32_t r = decodeRune(s, j, w);
      if (w > 1) {
        appendRuneEscape(tail, r);
        i = j + w;
        continue;
      }
    }
    switch (b) {
      case '\n':
        tail += "\\n";
        break;
      case '\r':
        tail += "\\r";
        break;
      case '\t':
        tail += "\\t";
        break;
      default:
        tail += "\\x";
        tail += kLowerHex[b >> 4];
        tail += kLowerHex[b & 0xF];
    }
    i = j + 1;
  }
  out.resize(first);
  out += tail;
}

size_t logCutPoint(std::string_view s, size_t limit) {
  // The marker is 15 fixed characters plus the digits of the full size, never fewer than those of
  // the cut count. Example: a 2000-byte text with limit 100 gives a 19-byte marker, keeps 81 bytes
  // and writes ...(1919 bytes cut), 100 bytes in all.
  if (s.size() <= limit) return s.size();
  const size_t marker = 15 + std::to_string(s.size()).size();  // "...(" N " bytes cut)"
  // A limit too small for the marker keeps no bytes.
  size_t k = limit > marker ? limit - marker : 0;
  while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
  return k;
}

void appendCutMarker(std::string& out, size_t cutBytes) {
  out += "...(";
  out += std::to_string(cutBytes);
  out += " bytes cut)";
}

void cutLogText(std::string& out, size_t from, size_t limit) {
  // Measured from `from` on, so earlier text in out does not count against the limit.
  const std::string_view s = std::string_view(out).substr(from);
  if (s.size() <= limit) return;
  const size_t keep = logCutPoint(s, limit);
  const size_t cut = s.size() - keep;
  out.resize(from + keep);
  appendCutMarker(out, cut);
}

void escapeLogJSONText(std::string& out, size_t from) {
  // A C1 control is C2 80..C2 9F; a separator E2 80 A8 or E2 80 A9. The
  // first lead byte of either is found with two scans of the whole text
  // (find_first_of would look each byte up in its set).
  const std::string_view s(out);
  size_t first = std::string_view::npos;
  if (from < s.size()) {
    const char* begin = s.data() + from;
    const size_t n = s.size() - from;
    const void* c2 = std::memchr(begin, 0xc2, n);
    const void* e2 =
        std::memchr(begin, 0xe2, c2 == nullptr ? n : static_cast<const char*>(c2) - begin);
    // The E2 scan stops at the first C2, so `at` is whichever lead byte comes first.
    const void* at = e2 != nullptr ? e2 : c2;
    if (at != nullptr) first = static_cast<size_t>(static_cast<const char*>(at) - s.data());
  }
  if (first == std::string_view::npos) return;
  std::string tail;
  size_t kept = first;
  for (size_t i = first; i < s.size();) {
    size_t w = 1;
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // Only these lead bytes can start an escaped rune; every other byte, valid UTF-8 or not, is
    // kept.
    if (b == 0xc2 || b == 0xe2) {
      const char32_t r = decodeRune(s, i, w);
      if (w > 1 && escapedRune(r)) {
        tail.append(s.substr(kept, i - kept));
        appendRuneEscape(tail, r);
        kept = i + w;
      }
    }
    i += w;
  }
  // When the lead bytes found start no escaped rune, out stays as it was.
  if (kept == first) return;  // nothing escaped
  tail.append(s.substr(kept));
  out.resize(first);
  out += tail;
}

void formatLogArgsTo(std::string& out, std::string_view fmt, const FormatArg* args, size_t count) {
  // With no wrapped pointer, %w only prints the error's message.
  Printer p(out, nullptr, true);
  p.run(fmt, args, count);
}

void formatArgsTo(std::string& out, std::string_view fmt, const FormatArg* args, size_t count,
                  const Error** wrapped) {
  Printer p(out, wrapped);
  p.run(fmt, args, count);
}

std::string formatArgs(std::string_view fmt, const FormatArg* args, size_t count,
                       const Error** wrapped) {
  std::string out;
  // Reserves the format's length plus 16 bytes per argument as a first estimate.
  out.reserve(fmt.size() + 16 * count);
  formatArgsTo(out, fmt, args, count, wrapped);
  return out;
}

}  // namespace base
