// Readers for raw PDF bytes that the extractors share: PDF white space,
// literal and hexadecimal strings, the data of one object, zlib inflation
// with an output cap, and a case-folding substring test.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/parse/deadline.h"

namespace pdf {

// Output caps.
inline constexpr size_t kLiteralStringCap = 2u << 20;  // 2 MiB
inline constexpr size_t kFlateDecodeCap = 4u << 20;    // 4 MiB
inline constexpr size_t kInflateZlibCap = 8u << 20;    // 8 MiB

// NUL, tab, line feed, form feed, carriage return and space.
bool isPDFSpace(unsigned char c);

// A literal string starting at "(" with its escapes and nested parentheses;
// the empty text when the input does not start with "(". Reading stops once
// the output has grown past 2 MiB. `used`, when given, receives the number
// of input bytes read (the closing parenthesis included).
std::string readPDFLiteralString(std::string_view b, size_t* used = nullptr);

// A hexadecimal string starting at "<": the pairs of hexadecimal digits
// before the first ">" as bytes; other pairs and an odd last digit are
// dropped. The empty text when there is no ">".
std::string readPDFHexString(std::string_view b);

// The data of an object body: its stream data (inflated when the dictionary
// names FlateDecode and inflation gives something), else the literal string
// that the body holds.
std::string extractStreamOrString(std::string_view body);

// Inflates zlib data (header required) and returns at most `cap` bytes of
// output; inflation stops at the cap. A failure midway keeps the output made
// before it; an unreadable header gives nothing. With a deadline, inflation
// also stops, keeping its output, once the deadline has passed (read once
// per kDeadlineCheckBytes of output).
std::string inflateCapped(std::string_view data, size_t cap, const Deadline* deadline = nullptr);
// How an inflation ended.
struct InflateEnd {
  bool complete = false;  // the zlib stream ended within the cap
  bool expired = false;   // the deadline stopped it
  size_t inputUsed = 0;   // bytes of input up to where inflation stopped
};
// inflateCapped appending to `out`; returns the number of bytes appended.
size_t inflateAppend(std::string_view data, size_t cap, std::string& out, InflateEnd* end = nullptr,
                     const Deadline* deadline = nullptr);

// inflateCapped with a cap of 4 MiB.
std::string flateDecode(std::string_view b);
// inflateCapped with a cap of 8 MiB.
std::string inflateZlib(std::string_view b);

// Whether some entry occurs in the text, both lowered byte by byte (A-Z
// only). An empty entry always occurs; an empty list never matches.
bool containsAnyFold(std::string_view s, const std::vector<std::string_view>& subs);

// Whether an error reads as a refusal of an encrypted document.
bool isEncryptedErr(const std::optional<base::Error>& err);

}  // namespace pdf
