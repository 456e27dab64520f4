// ZIP archives written in memory for the embedded-file tests: stored or
// deflated members, with the sizes the caller wants the archive to state.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pdftest {

struct ZipMember {
  std::string name;
  std::string data;       // as stored when `deflated` is false
  bool deflated = false;  // data is compressed here (raw deflate)
};

// Little-endian 16-bit field, low byte first; bits above 16 are dropped, so 0x1234 gives the bytes
// 0x34 then 0x12.
inline std::string le16(uint32_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)};
}
inline std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// zlib at level 9 with windowBits -15 gives raw deflate with no zlib header or checksum, which is
// what ZIP method 8 holds. The buffer is sized by deflateBound, so one Z_FINISH call completes,
// and it is then trimmed to total_out.
inline std::string rawDeflate(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, in.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Each member's local header and data are appended in order while the matching central entries
// collect apart; the directory and end record follow. The CRC and uncompressed size come from the
// data before compression, the compressed size from what is stored.
inline std::string zipArchive(const std::vector<ZipMember>& members) {
  std::string out, central;
  for (const ZipMember& m : members) {
    std::string stored = m.deflated ? rawDeflate(m.data) : m.data;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), m.data.size()));
    uint32_t offset = static_cast<uint32_t>(out.size());
    // Fields shared by the local and central headers: version 2.0 needed, no flags, method 8
    // (deflate) or 0 (stored), zero time and date, the CRC, both sizes, the name length and no
    // extra field.
    std::string common = le16(20) + le16(0) + le16(m.deflated ? 8 : 0) + le16(0) + le16(0) +
                         le32(crc) + le32(static_cast<uint32_t>(stored.size())) +
                         le32(static_cast<uint32_t>(m.data.size())) +
                         le16(static_cast<uint32_t>(m.name.size())) + le16(0);
    out += "PK\x03\x04" + common + m.name + stored;
    // The central entry puts a version made-by ahead of the shared fields, then zero comment
    // length, disk number and attributes, and the offset of the member's local header.
    central += "PK\x01\x02" + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) +
               le32(offset) + m.name;
  }
  uint32_t cdOffset = static_cast<uint32_t>(out.size());
  out += central;
  // End-of-central-directory record: disk numbers 0, the entry count for this disk and in total,
  // then the directory's size and offset, with no comment.
  out += std::string("PK\x05\x06", 4) + le16(0) + le16(0) +
         le16(static_cast<uint32_t>(members.size())) + le16(static_cast<uint32_t>(members.size())) +
         le32(static_cast<uint32_t>(central.size())) + le32(cdOffset) + le16(0);
  return out;
}

// A Word package whose document relationships hold `rels`.
inline std::string wordPackage(const std::string& rels) {
  return zipArchive(
      {{"[Content_Types].xml", "<Types/>"},
       {"word/document.xml", "<w:document/>"},
       {"word/_rels/settings.xml.rels", "<Relationships>" + rels + "</Relationships>"}});
}

}  // namespace pdftest
