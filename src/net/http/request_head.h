// A request's head read as Go 1.19's server reads it: lines end at a line
// feed (a carriage return before it is dropped); the request line is a
// method token, a target and a version "HTTP/d.d", split at single blanks;
// the target must parse as a request URI; a field line needs a colon, a
// line that begins with a blank or a tab continues the field before it
// (joined with one blank), a field with an empty name is skipped, and
// values lose the blanks and tabs around them. Names and values are kept as
// sent; what they mean is for the reader of the head (request_framing.h).
//
// The head is read as its bytes come, each line once: a fault in a line is
// known as soon as the line is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// A field line, its line end aside, may be this long at most (folded lines
// count together); a longer one is refused as too large, where Go's server
// reads fields up to its whole head's limit.
inline constexpr size_t kMaxFieldLineBytes = 64 * 1024;
// The whole head, its line ends and empty line included.
inline constexpr size_t kMaxHeadBytes = (1u << 20) + 4096;

class RequestHead {
 public:
  enum class Read {
    More,       // no fault so far, and the head goes on
    Complete,   // the empty line has come: size() bytes are the head
    Malformed,  // Go's plain 400
    TooLarge,   // a field line or the whole head over its bound: 431
  };

  // Reads the head in `bytes`: everything received from the head's first
  // byte on. Each call hands the same bytes again and maybe more; what was
  // read before is not read again.
  Read read(std::string_view bytes);
  // The head's length with its empty line, once Complete.
  size_t size() const { return size_; }

  std::string_view method() const { return piece(method_); }
  // The target as sent, its path decoded (Go's URL.Path) and the authority
  // it names (an absolute URI's host, or CONNECT's authority; empty when
  // none).
  std::string_view target() const { return piece(target_); }
  const std::string& path() const { return path_; }
  const std::string& authority() const { return authority_; }
  int major() const { return major_; }
  int minor() const { return minor_; }
  bool atLeast11() const { return major_ > 1 || (major_ == 1 && minor_ >= 1); }

  size_t fieldCount() const { return fields_.size(); }
  std::string_view name(size_t i) const { return piece(fields_[i].name); }
  std::string_view value(size_t i) const { return piece(fields_[i].value); }
  // The first value of the field `name` (any letter case), or nullopt.
  std::optional<std::string_view> first(std::string_view name) const;
  size_t count(std::string_view name) const;

 private:
  struct Span {
    uint32_t at = 0, size = 0;
  };
  struct Field {
    Span name, value;
  };
  enum class Stage { RequestLine, Fields, Done };

  std::string_view piece(Span s) const { return std::string_view(store_).substr(s.at, s.size); }
  Read requestLine(std::string_view line);
  Read fieldLine(std::string_view line);
  // Ends the field being read (its line and the lines that continue it).
  void endField();

  Stage stage_ = Stage::RequestLine;
  size_t lineStart_ = 0;  // in the bytes handed to read
  size_t scanned_ = 0;    // bytes searched for the line's end so far
  size_t size_ = 0;
  // The request line's parts and the fields, one after the other.
  std::string store_;
  Span method_, target_;
  std::string path_, authority_;
  int major_ = 0, minor_ = 0;
  std::vector<Field> fields_;
  // The field being read starts here in store_ (npos: none).
  size_t open_ = std::string::npos;
  bool anyField_ = false;  // a field line has come (the first may not be folded)
};

// Go's ASCII-only comparison of tokens in any letter case.
bool equalFoldASCII(std::string_view a, std::string_view b);
// Whether `c` may stand in a token (a method, a field name).
bool isTokenByte(unsigned char c);
// Go's test for a token in a field value: `token` (lower case) appears in
// `v` in any letter case, bounded by its ends, blanks, tabs or commas.
bool hasToken(std::string_view v, std::string_view token);

}  // namespace net
