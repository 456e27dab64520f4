// Go's strconv: number parsing, quoting and shortest float formatting, with
// the Go runtime's results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// strconv.ParseInt(s, 10, 64): an optional sign and decimal digits only,
// within the int64 range; nullopt otherwise.
std::optional<int64_t> parseInt(std::string_view s);
// strconv.ParseUint(s, 10, 64): decimal digits only, no sign.
std::optional<uint64_t> parseUint(std::string_view s);

// strconv.ParseFloat(s, bitSize) with bitSize 64 or 32 (the float32 value,
// widened): decimal or hexadecimal (with its p exponent) notation,
// underscores between digits, "inf"/"infinity" with an optional sign and
// "nan" in any letter case; nullopt on a syntax error or when the value
// overflows (an underflow reads as 0 or a subnormal, as in Go).
std::optional<double> parseFloat(std::string_view s, int bitSize = 64);

// strconv.Quote; quoteASCII is strconv.QuoteToASCII.
std::string quote(std::string_view s);
void appendQuote(std::string& out, std::string_view s);
void appendQuoteASCII(std::string& out, std::string_view s);
// strconv.QuoteRune's escaping of one rune inside quotes `q` (without the
// quotes themselves); asciiOnly as QuoteRuneToASCII.
void appendQuotedRune(std::string& out, char32_t r, char q, bool asciiOnly);
// strconv.CanBackquote.
bool canBackquote(std::string_view s);

// strconv.AppendFloat(f, fmt, -1, bitSize): the shortest digits that read
// back as `f`, laid out by `fmt` ('e', 'E', 'f', 'g' or 'G'); NaN and the
// infinities as "NaN", "+Inf" and "-Inf".
void appendFloat(std::string& out, double f, char fmt, int bitSize = 64);
std::string formatFloat(double f, char fmt, int bitSize = 64);

}  // namespace base
