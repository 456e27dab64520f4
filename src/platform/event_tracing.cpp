/*
 * Converts GUIDs between the braced 38-character text form and the Guid struct. parseGuid checks
 * the length, the braces and the dash positions, then reads each field's hex digits. formatGuid
 * writes the same form back with upper-case digits.
 */
#include "platform/event_tracing.h"

#include "base/format.h"

namespace platform {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits of `text` from `pos`; false on a non-digit.
bool readHex(std::string_view text, size_t pos, size_t digits, uint64_t& out) {
  // Digits are shifted in most significant first, so "1A" gives 0x1A. The caller keeps pos +
  // digits within text; parseGuid does this by first checking the length of 38.
  out = 0;
  for (size_t i = 0; i < digits; ++i) {
    int d = hexDigit(text[pos + i]);
    if (d < 0) return false;
    out = (out << 4) | static_cast<uint64_t>(d);
  }
  return true;
}

}  // namespace

base::Result<Guid> parseGuid(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  auto bad = [&] { return base::errorf("invalid GUID %q", text); };
  if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-') {
    return bad();
  }
  Guid g;
  uint64_t v = 0;
  if (!readHex(text, 1, 8, v)) return bad();
  g.data1 = static_cast<uint32_t>(v);
  if (!readHex(text, 10, 4, v)) return bad();
  g.data2 = static_cast<uint16_t>(v);
  if (!readHex(text, 15, 4, v)) return bad();
  g.data3 = static_cast<uint16_t>(v);
  // The last two groups are split into eight single bytes. These indexes skip the dash at index
  // 24, so 20 and 22 cover the fourth group and 25 onward cover the fifth.
  const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!readHex(text, bytePos[i], 2, v)) return bad();
    g.data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

std::string formatGuid(const Guid& g) {
  return base::format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2,
                      g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                      g.data4[5], g.data4[6], g.data4[7]);
}

}  // namespace platform
