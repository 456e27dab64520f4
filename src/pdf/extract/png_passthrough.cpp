#include "pdf/extract/png_passthrough.h"

#include <zlib.h>

#include <algorithm>

namespace pdf {

namespace {

// Signature, IHDR, the header and CRC of the one IDAT chunk, IEND.
constexpr size_t kPngFrame = 8 + 25 + 12 + 12;

void putU32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// A chunk whose data is already in `out`, after its length and type, from
// `start` (the offset of the type) to the end.
void closeChunk(std::string& out, size_t start) {
  uLong crc = crc32(0, nullptr, 0);
  const auto* p = reinterpret_cast<const Bytef*>(out.data() + start);
  size_t n = out.size() - start;
  while (n > 0) {
    uInt step = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    crc = crc32(crc, p, step);
    p += step;
    n -= step;
  }
  putU32(out, static_cast<uint32_t>(crc));
}

uint64_t rowBytesOf(const StoredRows& rows) {
  return 1 + static_cast<uint64_t>(rows.width) * rows.components;
}

// The length of the zlib stream at the start of `data` when it inflates to
// exactly `rows.height` PNG rows with valid filter types and ends cleanly;
// none otherwise, and none once `check` sees the deadline passed.
std::optional<size_t> checkedStreamLength(std::string_view data, const StoredRows& rows,
                                          DeadlineCheck& check) {
  const uint64_t rowBytes = rowBytesOf(rows);
  const uint64_t want = rowBytes * static_cast<uint64_t>(rows.height);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  unsigned char scratch[64 << 10];
  uint64_t seen = 0;  // inflated bytes so far
  size_t fed = 0;
  bool ok = false;
  for (;;) {
    if (zs.avail_in == 0 && fed < data.size()) {
      size_t n = std::min<size_t>(data.size() - fed, 1u << 30);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    zs.next_out = scratch;
    zs.avail_out = sizeof scratch;
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t made = sizeof scratch - zs.avail_out;
    if (seen + made > want) break;  // more rows than the image has
    // The filter type of every row that starts in this piece.
    uint64_t next = (seen + rowBytes - 1) / rowBytes * rowBytes;  // first row start >= seen
    for (; next < seen + made; next += rowBytes) {
      if (scratch[next - seen] > 4) break;
    }
    if (next < seen + made) break;
    seen += made;
    if (rc == Z_STREAM_END) {
      ok = seen == want;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && fed >= data.size()) break;  // cut short
    if (check.passed(made)) break;
  }
  size_t used = static_cast<size_t>(zs.total_in);
  inflateEnd(&zs);
  if (!ok) return std::nullopt;
  return used;
}

// The same test on data inflated already.
std::optional<size_t> checkedInflatedLength(std::string_view inflated, const InflateEnd& end,
                                            const StoredRows& rows) {
  const uint64_t rowBytes = rowBytesOf(rows);
  if (!end.complete || inflated.size() != rowBytes * static_cast<uint64_t>(rows.height))
    return std::nullopt;
  for (size_t at = 0; at < inflated.size(); at += rowBytes) {
    if (static_cast<unsigned char>(inflated[at]) > 4) return std::nullopt;
  }
  return end.inputUsed;
}

// Whether rows of this shape and stored data of this size can make a file.
bool fitsFile(std::string_view zlibData, const StoredRows& rows, size_t cap) {
  if (rows.width <= 0 || rows.height <= 0 || (rows.components != 1 && rows.components != 3))
    return false;
  if (rows.width > 0x7fffffff || rows.height > 0x7fffffff) return false;
  return zlibData.size() <= cap && cap - zlibData.size() >= kPngFrame;
}

// The file around the first `len` bytes of the stored data.
std::string pngFile(std::string_view zlibData, size_t len, const StoredRows& rows) {
  std::string out;
  out.reserve(kPngFrame + len);
  out.append("\x89PNG\r\n\x1a\n", 8);
  putU32(out, 13);
  size_t at = out.size();
  out.append("IHDR", 4);
  putU32(out, static_cast<uint32_t>(rows.width));
  putU32(out, static_cast<uint32_t>(rows.height));
  out.push_back(8);                             // bit depth
  out.push_back(rows.components == 3 ? 2 : 0);  // colour type
  out.append(std::string_view("\0\0\0", 3));    // compression, filter, interlace
  closeChunk(out, at);
  putU32(out, static_cast<uint32_t>(len));
  at = out.size();
  out.append("IDAT", 4);
  out.append(zlibData.substr(0, len));
  closeChunk(out, at);
  putU32(out, 0);
  at = out.size();
  out.append("IEND", 4);
  closeChunk(out, at);
  return out;
}

}  // namespace

std::optional<std::string> pngFromStoredRows(std::string_view zlibData, const StoredRows& rows,
                                             size_t cap, const Deadline* deadline, bool* expired) {
  if (expired) *expired = false;
  if (!fitsFile(zlibData, rows, cap)) return std::nullopt;
  DeadlineCheck check(deadline);
  std::optional<size_t> len = checkedStreamLength(zlibData, rows, check);
  if (expired) *expired = check.expired();
  if (!len) return std::nullopt;
  return pngFile(zlibData, *len, rows);
}

std::optional<std::string> pngFromInflatedRows(std::string_view zlibData, std::string_view inflated,
                                               const InflateEnd& end, const StoredRows& rows,
                                               size_t cap) {
  if (!fitsFile(zlibData, rows, cap)) return std::nullopt;
  std::optional<size_t> len = checkedInflatedLength(inflated, end, rows);
  if (!len || *len > zlibData.size()) return std::nullopt;
  return pngFile(zlibData, *len, rows);
}

}  // namespace pdf
