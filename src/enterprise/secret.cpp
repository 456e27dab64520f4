/*
 * Converts secrets to stored text and back. protectSecret seals the bytes through the platform
 * data protection and Base64-encodes the blob; unprotectSecret decodes the text and then unseals
 * it. Both return empty input unchanged. The codec is written out here: the encoder emits padded
 * standard Base64, and the decoder reads quantum by quantum, skips CR and LF, and reports the
 * offset of the first bad byte.
 */
#include "enterprise/secret.h"

#include <cstdint>

#include "base/format.h"

namespace enterprise {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character of the standard alphabet to its 6-bit value, for example 'a' to 26 and '/' to
// 63. Any other byte, '=' included, gives -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

base::Error corrupt(size_t offset) {
  return base::errorf("illegal base64 data at input byte %d", static_cast<int64_t>(offset));
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes becomes four characters; for 5 bytes, (5+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Packs three bytes big-endian into 24 bits, then emits four 6-bit indexes, most significant
  // first.
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                 (static_cast<uint8_t>(bytes[i + 1]) << 8) | static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "==", two give three characters and "="; for
  // example "M" (0x4D) gives indexes 19 and 16, so "TQ==".
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

base::Result<std::string> base64Decode(std::string_view src) {
  std::string out;
  size_t si = 0;
  // CR and LF are ignored everywhere, even inside a quantum or between the two padding characters.
  auto skipLineEnds = [&] {
    while (si < src.size() && (src[si] == '\n' || src[si] == '\r')) ++si;
  };
  for (;;) {
    uint32_t quantum = 0;
    int have = 0;
    for (int j = 0; j < 4; ++j) {
      skipLineEnds();
      // Input that ends on a quantum boundary succeeds. Input that ends inside a quantum fails at
      // the input length minus the characters of that quantum read so far; for "QQ" that is 2 - 2
      // = 0.
      if (si == src.size()) {
        if (j == 0) return out;
        return corrupt(si - static_cast<size_t>(j));
      }
      char c = src[si++];
      if (c == '=') {
        // Padding: only in the last two places of the final quantum.
        if (j < 2) return corrupt(si - 1);
        // A '=' in the third place must be followed, past any line ends, by a second '='.
        if (j == 2) {
          skipLineEnds();
          if (si == src.size()) return corrupt(src.size());
          if (src[si] != '=') return corrupt(si - 1);
          ++si;
        }
        skipLineEnds();
        // Only line ends may follow the padding; any other byte fails at its own offset.
        if (si < src.size()) return corrupt(si);
        // Moves the partial quantum up into 24-bit position. With have=2 (as in "TQ==") the shift
        // is 12 and one byte comes out; with have=3 the shift is 6 and two bytes come out.
        quantum <<= 6 * (4 - have);
        out += static_cast<char>((quantum >> 16) & 0xFF);
        if (have == 3) out += static_cast<char>((quantum >> 8) & 0xFF);
        return out;
      }
      int v = sextet(c);
      if (v < 0) return corrupt(si - 1);
      quantum = (quantum << 6) | static_cast<uint32_t>(v);
      ++have;
    }
    // A full unpadded quantum yields three bytes, and the loop goes on to the next quantum.
    out += static_cast<char>((quantum >> 16) & 0xFF);
    out += static_cast<char>((quantum >> 8) & 0xFF);
    out += static_cast<char>(quantum & 0xFF);
  }
}

base::Result<std::string> protectSecret(platform::DataProtection& dp, std::string_view plaintext) {
  // Empty input returns empty text without calling the platform, so an empty field stays empty
  // through protect and unprotect.
  if (plaintext.empty()) return std::string();
  auto blob = dp.protect(plaintext);
  if (!blob) return base::errorf("CryptProtectData failed: %w", blob.error());
  return base64Encode(*blob);
}

base::Result<std::string> unprotectSecret(platform::DataProtection& dp,
                                          std::string_view protectedText) {
  if (protectedText.empty()) return std::string();
  // Decoding comes first, so text that is not Base64 fails here and the platform is never called.
  auto blob = base64Decode(protectedText);
  if (!blob) return base::errorf("base64 decode failed: %w", blob.error());
  auto plain = dp.unprotect(*blob);
  if (!plain) return base::errorf("CryptUnprotectData failed: %w", plain.error());
  return std::move(*plain);
}

}  // namespace enterprise
