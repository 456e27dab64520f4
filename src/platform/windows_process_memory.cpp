/*
 * Follows the pointer chain from the environment block to the command line's UTF-16 buffer through
 * a reader the caller supplies. Each step is checked in order: the query status, the block's
 * address, the parameters pointer, the two-byte Length, the buffer pointer and the buffer. Values
 * are built little-endian from the bytes read, and each read must return exactly the count asked.
 */
#include "platform/windows_process_memory.h"

#include "base/format.h"
#include "platform/utf16.h"

namespace platform {

namespace {

// Exactly `count` (at least 1) bytes at `address`.
base::Result<std::string> readBytes(const ProcessMemoryReader& read, uint64_t address,
                                    size_t count) {
  // A zero count is raised to 1, so a read always asks for at least one byte.
  if (count == 0) count = 1;
  base::Result<std::string> bytes = read(address, count);
  if (!bytes) return bytes.error();
  if (bytes->size() != count) return base::Error("short read");
  return bytes;
}

// A little-endian 64-bit value at `address`.
base::Result<uint64_t> readPtr(const ProcessMemoryReader& read, uint64_t address) {
  base::Result<std::string> bytes = readBytes(read, address, 8);
  if (!bytes) return bytes.error();
  uint64_t v = 0;
  // Bytes 7 down to 0 are shifted in, so byte 0 ends up lowest: the bytes 01 00 00 00 00 00 00 00
  // give 1.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>((*bytes)[i]);
  return v;
}

// A failed read's error, or "<nil>" for a read that gave a null address.
std::string causeOf(const base::Result<uint64_t>& r) {
  // This is only called once a check has failed, so a successful read here means the pointer read
  // was zero.
  return r ? std::string("<nil>") : r.error().message();
}

}  // namespace

base::Result<std::string> commandLineFromPEB(uint32_t status, const ProcessBasicInformation& info,
                                             const ProcessMemoryReader& read) {
  if (status != 0) return base::Error(base::format("ntqip status=0x%x", status));
  if (info.PebBaseAddress == 0) return base::Error("nil peb");

  base::Result<uint64_t> params = readPtr(read, info.PebBaseAddress + kPebProcessParameters);
  if (!params || *params == 0) return base::errorf("read ProcessParameters: %s", causeOf(params));

  base::Result<std::string> lengthBytes =
      readBytes(read, *params + kParametersCommandLineLength, 2);
  if (!lengthBytes) return base::errorf("read cmdline len: %v", lengthBytes.error());
  // Length is a 16-bit count of bytes: the bytes 0x1A 0x00 give 26, which is read as 13 UTF-16
  // units.
  const size_t length = static_cast<unsigned char>((*lengthBytes)[0]) |
                        (static_cast<size_t>(static_cast<unsigned char>((*lengthBytes)[1])) << 8);
  if (length == 0) return std::string();

  base::Result<uint64_t> buffer = readPtr(read, *params + kParametersCommandLineBuffer);
  if (!buffer || *buffer == 0) return base::errorf("read cmdline buf ptr: %s", causeOf(buffer));

  base::Result<std::string> bytes = readBytes(read, *buffer, length);
  if (!bytes) return base::errorf("read cmdline buf: %v", bytes.error());
  // An odd Length drops its last byte.
  std::u16string units(length / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                     (static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8));
  }
  return utf16ToString(units);
}

}  // namespace platform
